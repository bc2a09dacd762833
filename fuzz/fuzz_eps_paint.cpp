// libFuzzer entry for page code painted on a real canvas: any tokens must end
// in a finished run or a Fail, never in a crash of the painter or the
// graphics library, whatever the coordinates, widths and shadings.
#include "VitrineCore/EPSRender/Paint.h"

#include <cstdint>

using namespace vitrine::EPSRender;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto tokens = lex(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!tokens) return 0;
    auto canvas = platform::Canvas::create(64, 64);
    if (!canvas) return 0;
    CanvasPainter painter(*canvas, platform::Affine{0.1, 0, 0, 0.1, 0, 0}, nullptr);
    Interpreter in(painter);
    in.run(*tokens);
    canvas->hasInk();
    return 0;
}
