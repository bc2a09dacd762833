// The program's reads of its users' files' content, every one in the render
// processes: what the models and views that read a file use unless they are
// given their own.
#pragma once

#include "VitrineCore/Thumbnails/ContentReads.h"

namespace quorvane {

const vitrine::ContentReads& systemContentReads();

} // namespace quorvane
