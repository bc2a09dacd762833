// What a drag of files out of the program carries: one file:// URL per file,
// which file managers and other programs take as a copy.
#pragma once

#include <QMimeData>

#include <memory>
#include <string>
#include <vector>

namespace quorvane {

std::unique_ptr<QMimeData> fileDragData(const std::vector<std::string>& paths);

} // namespace quorvane
