// The line reader's limits and the private copy of standard output.
#include "vitrine-mcp/Stdio.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vitrine::mcp {
namespace {

// Feeds `bytes` through a pipe and collects what the reader makes of them.
std::vector<LineReader::Line> readAll(const std::string& bytes, std::size_t limit) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // The writer needs its own thread: a pipe holds a limited amount, and with over 400,000 bytes
    // to send a write from this thread would block before any reading began. Closing the write end
    // gives the reader its end of input.
    std::jthread writer([&] {
        writeAll(fds[1], bytes);
        ::close(fds[1]);
    });
    LineReader reader(fds[0], limit);
    std::vector<LineReader::Line> lines;
    while (auto line = reader.next()) lines.push_back(*line);
    ::close(fds[0]);
    return lines;
}

TEST(LineReader, SplitsLinesDropsCrAndSkipsTooLongOnes) {
    std::string big(200000, 'x');
    // Six lines: two words, an empty one, an overlong one, "after", and a last one in which the
    // second big run and the tail count together although no line end follows.
    auto lines = readAll("one\r\ntwo\n\n" + big + "\nafter\n" + big + "tail-without-end", 1000);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].text, "one");
    EXPECT_EQ(lines[1].text, "two");
    EXPECT_EQ(lines[2].text, "");
    EXPECT_TRUE(lines[3].tooLong);
    EXPECT_EQ(lines[4].text, "after");
    EXPECT_FALSE(lines[4].tooLong);
    EXPECT_TRUE(lines[5].tooLong);

    auto last = readAll("a\nlast", 1000);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[1].text, "last");
    // Empty input gives no line at all, not one empty line.
    EXPECT_TRUE(readAll("", 1000).empty());
    // A line of exactly the limit is still a line.
    auto exact = readAll(std::string(1000, 'y') + "\n", 1000);
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_FALSE(exact[0].tooLong);
}

TEST(ProtocolOutput, OthersWritingToStandardOutputReachStandardErrorOnly) {
    int out[2], err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    // Descriptors 1 and 2 are replaced in a child process, so the test runner keeps its own
    // output.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::close(out[1]);
        ::close(err[1]);
        // Must come after the descriptors are in place, since it takes over whatever descriptor 1
        // refers to at that moment.
        ProtocolOutput answers = ProtocolOutput::takeOver();
        writeAll(1, "stray\n"); // what a library would print
        answers.writeLine("{\"answer\":1}");
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(err[1]);
    // Returns only when every write end is closed, which is why the parent closes its own copies
    // first.
    auto drain = [](int fd) {
        std::string text;
        char buf[256];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        return text;
    };
    // Reading one pipe after the other works because the few bytes written fit into either without
    // blocking the child.
    std::string answers = drain(out[0]);
    std::string errors = drain(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(answers, "{\"answer\":1}\n");
    EXPECT_EQ(errors, "stray\n");
}

} // namespace
} // namespace vitrine::mcp
