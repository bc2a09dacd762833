/*
 * Turns a list of refused folders into one sentence, naming each by vitrine::fileName instead of
 * its whole path.
 */
#include "Vitrine/Settings/Support.h"

#include "VitrineCore/Brand.h"
#include "VitrineCore/Model.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace quorvane {

std::string Support::deniedMessage(const std::vector<std::string>& folders) {
    QStringList names;
    // Six folders give four names and two give two, so the loop never reads past the end.
    const std::size_t shown = std::min<std::size_t>(folders.size(), 4);
    for (std::size_t i = 0; i < shown; ++i) names << QString::fromStdString(std::string(vitrine::fileName(folders[i])));
    return std::string(vitrine::Brand::name) + " isn't allowed to see " +
           QLocale().createSeparatedList(names).toStdString() + ". Check the folder's permissions.";
}

} // namespace quorvane
