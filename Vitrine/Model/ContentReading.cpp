/*
 * Hands every caller the same reader, built on the first call and kept.
 */
#include "Vitrine/Model/ContentReading.h"

#include "VitrineCore/Thumbnails/RenderProcesses.h"

namespace quorvane {

const vitrine::ContentReads& systemContentReads() {
    static const vitrine::ContentReads reads(vitrine::RenderProcesses::shared());
    return reads;
}

} // namespace quorvane
