/*
 * Turns local paths into file URLs, in the order given, inside one MIME object the caller owns; no
 * paths give an empty list.
 */
#include "Vitrine/Platform/DragOut.h"

#include <QList>
#include <QUrl>

namespace quorvane {

std::unique_ptr<QMimeData> fileDragData(const std::vector<std::string>& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    urls.reserve(static_cast<qsizetype>(paths.size()));
    for (const auto& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data->setUrls(urls);
    return data;
}

} // namespace quorvane
