// libFuzzer entry for the page-code tokeniser and interpreter: any bytes must
// end in tokens or a refusal, and any tokens in a finished run or a Fail,
// within the limits, never in a crash.
#include "VitrineCore/EPSRender/Interpreter.h"
#include "tests/VitrineCore/EPSRender/EPSRecordingPainter.h"

#include <cstdint>
#include <cstdlib>

using namespace vitrine::EPSRender;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto tokens = lex(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!tokens) return 0;
    testing::RecordingPainter painter;
    painter.keep = false;
    Interpreter in(painter);
    in.run(*tokens);
    if (in.stack().size() > limits::stack || in.executed() > limits::executed + 1 ||
        in.savedStates() > limits::savedStates || in.segments() > limits::segments + 1)
        std::abort();
    return 0;
}
