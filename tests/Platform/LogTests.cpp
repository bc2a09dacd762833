/*
 * Checks the text and the target of log lines. A Capture is set up first, the logging calls run,
 * and the captured lines are compared in call order. Control characters in a value turn into
 * spaces, so a value can't split a line or forge a second one.
 */
#include "Platform/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

TEST(Log, LinesAreCapturedWholeAndSingleLine) {
    platform::log::Capture capture;
    platform::log::show("selected");
    platform::log::saveFailed("disk full");
    platform::log::backupFailed("no room");
    platform::log::hotKeyRegistration("⌃⌥⌘G", false);
    platform::log::connector("3 files may be returned (0 left out), 0.01s\nforged line");
    // Every control character a value may bring, and the ones UTF-8 encodes.
    using namespace std::string_view_literals;
    // The literal is split where a following d or e would be read as more hex digits, and the sv
    // suffix keeps the text beyond the NUL. Each control character leaves one space, even the
    // three-byte U+2028, while é passes unchanged.
    platform::log::connector("looks 'a\r\nvitrine-mcp: b\x1b[2J\tc\x7f\xc2\x85" "d\xe2\x80\xa8" "e\0f \xc3\xa9'"sv);
    using Line = platform::log::Line;
    EXPECT_EQ(capture.lines(),
              (std::vector<Line>{{Line::Target::system, "show: selected"},
                                 {Line::Target::system, "save failed: disk full"},
                                 {Line::Target::system, "backup failed: no room"},
                                 {Line::Target::error, "mini panel hotkey ⌃⌥⌘G: NOT registered"},
                                 {Line::Target::error, "vitrine-mcp: 3 files may be returned (0 left out), 0.01s forged line"},
                                 {Line::Target::error, "vitrine-mcp: looks 'a  vitrine-mcp: b [2J c  d e f \xc3\xa9'"}}));
}
