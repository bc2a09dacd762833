/*
 * Runs the JSON-backed Settings store against real files in a temporary folder. Values set through
 * one store are read back through a second one on the same path, which shows that they reached the
 * disk and not just memory. Getters answer nullopt for a missing key or one of another type.
 * Failed writes, damaged files and changes made by another store are each provoked on purpose, and
 * both the file and the store's memory are checked afterwards.
 */
#include "Platform/AtomicWrite.h"
#include "Platform/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using platform::Settings;

namespace {

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Plants a file directly, without the store's atomic write. The folder must exist already, as
// ofstream creates none and the failure would go unnoticed here.
void writeText(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::trunc);
    out << text;
}

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder;
        // remove_all clears what an earlier run with the same id left.
        dir = fs::temp_directory_path() / ("quorvane-settings-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        // Nothing creates the sub folder here, so a store's first write has to do it.
        file = (dir / "sub" / "co.vorlk.vitrine.json").string();
    }
    void TearDown() override {
        // The injected failure is set through a free function and outlasts the test, so it is
        // switched off here in case a test ended before doing so itself.
        platform::failAtomicWritesAfterForTesting(std::nullopt);
        fs::remove_all(dir);
    }
    fs::path dir;
    std::string file;
};

TEST_F(SettingsStore, TypedValuesRoundTripThroughTheFile) {
    {
        Settings s(file);
        s.setBool("fillTiles", true);
        s.setInt("sort", -3);
        s.setDouble("tileScale", 1.25);
        s.setString("appearance", "dark ☾");
        s.setStringList("customSources", {"/a", "/b c"});
        // The explicit length of 9 keeps the leading NUL from ending the string. The bytes aren't
        // valid UTF-8 and so can't be a plain JSON string; they are stored under a "$data" key.
        s.setData("panelSet", std::string("\0\x01\xff bytes", 9));
        s.setJson("workspaces", R"({"current":"work","workspaces":[]})");
    }
    Settings s(file);
    EXPECT_EQ(s.boolValue("fillTiles"), true);
    EXPECT_EQ(s.intValue("sort"), -3);
    EXPECT_EQ(s.doubleValue("tileScale"), 1.25);
    EXPECT_EQ(s.stringValue("appearance"), "dark ☾");
    EXPECT_EQ(s.stringList("customSources"), (std::vector<std::string>{"/a", "/b c"}));
    EXPECT_EQ(s.dataValue("panelSet"), std::string("\0\x01\xff bytes", 9));
    EXPECT_EQ(s.jsonValue("workspaces"), R"({"current":"work","workspaces":[]})");
    EXPECT_NE(readText(file).find(R"("$data")"), std::string::npos);

    s.remove("sort");
    EXPECT_FALSE(s.contains("sort"));
    // A fresh store reads the file, so the removal was written at once, while s is still open.
    EXPECT_FALSE(Settings(file).contains("sort"));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsStore, WrongTypesReadAsAbsent) {
    fs::create_directories(fs::path(file).parent_path());
    // Each key is a near miss. 3.0 still counts as the integer 3 while 3.5 doesn't, and
    // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer. An integer may be
    // read as a double, but 1 is not a bool. One number in a list spoils the whole list, and
    // "plain" lacks the "$data" wrapper.
    writeText(file, R"({"b": 1, "i": "3", "f": 3.5, "whole": 3.0, "big": 18446744073709551615,
                        "s": 7, "list": ["a", 2], "data": {"$data": "not base64!"}, "obj": {"x": 1},
                        "plain": "aGk="})");
    Settings s(file, Settings::Mode::readOnly);
    EXPECT_EQ(s.boolValue("b"), std::nullopt);
    EXPECT_EQ(s.intValue("i"), std::nullopt);
    EXPECT_EQ(s.intValue("f"), std::nullopt);
    EXPECT_EQ(s.intValue("whole"), 3);
    EXPECT_EQ(s.intValue("big"), std::nullopt);
    EXPECT_EQ(s.doubleValue("b"), 1.0);
    EXPECT_EQ(s.stringValue("s"), std::nullopt);
    EXPECT_EQ(s.stringList("list"), std::nullopt);
    EXPECT_EQ(s.dataValue("data"), std::nullopt);
    EXPECT_EQ(s.dataValue("obj"), std::nullopt);
    EXPECT_EQ(s.dataValue("plain"), std::nullopt);
    EXPECT_EQ(s.stringValue("missing"), std::nullopt);
    EXPECT_EQ(s.jsonValue("obj"), R"({"x":1})");
}

TEST_F(SettingsStore, InterruptedWriteKeepsTheOldFileWhole) {
    Settings s(file);
    s.setString("sort", "name");
    // Taken after a write that succeeded, so it is the state that the failed one must leave
    // behind.
    const std::string before = readText(file);

    platform::failAtomicWritesAfterForTesting(5);
    EXPECT_THROW(s.setString("sort", std::string(4000, 'x')), std::runtime_error);
    platform::failAtomicWritesAfterForTesting(std::nullopt);

    EXPECT_EQ(readText(file), before);
    EXPECT_EQ(s.stringValue("sort"), "name"); // memory follows the disk
    EXPECT_EQ(Settings(file).stringValue("sort"), "name");
    // The settings file must be the only entry: a failed write may not leave its temporary file in
    // the folder.
    for (const auto& e : fs::directory_iterator(fs::path(file).parent_path()))
        EXPECT_EQ(e.path().filename(), "co.vorlk.vitrine.json") << "left behind: " << e.path();
}

TEST_F(SettingsStore, DamagedFileIsKeptAsideAtTheFirstWrite) {
    // The last case is a valid object followed by 17 MiB of spaces, so its size alone makes the
    // store treat it as damaged.
    const std::pair<const char*, std::string> cases[] = {
        {"cut short", "{\"sort\": "},
        {"not an object", "[1, 2]"},
        {"over the size limit", "{\"sort\": 1}" + std::string(17u << 20, ' ')},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        // Starting from an empty folder keeps the previous round's .damaged file from satisfying
        // this round's check.
        fs::remove_all(dir);
        fs::create_directories(fs::path(file).parent_path());
        writeText(file, text);
        Settings s(file);
        EXPECT_FALSE(s.contains("sort"));
        // Opening a damaged file doesn't throw, the store just starts empty. This first write must
        // save the old text aside before it replaces the file.
        s.setInt("tileScale", 1);
        EXPECT_EQ(readText(file + ".damaged"), text);
        EXPECT_EQ(Settings(file).intValue("tileScale"), 1);
    }
}

TEST_F(SettingsStore, ReadOnlyStoreSeesChangesAndRefusesWrites) {
    Settings writer(file);
    writer.setInt("sort", 1);
    Settings reader(file, Settings::Mode::readOnly);
    EXPECT_EQ(reader.intValue("sort"), 1);
    EXPECT_FALSE(reader.reloadIfChanged());

    writer.setInt("sort", 2); // same size and maybe the same second: the rename still shows
    EXPECT_TRUE(reader.reloadIfChanged());
    EXPECT_EQ(reader.intValue("sort"), 2);
    // A write to a read-only store is a logic_error, unlike the runtime_error of a write that
    // fails on disk.
    EXPECT_THROW(reader.setInt("sort", 3), std::logic_error);

    fs::remove(file);
    // A deleted file counts as a change and empties the store, whereas one that was never there is
    // no change.
    EXPECT_TRUE(reader.reloadIfChanged());
    EXPECT_FALSE(reader.contains("sort"));
    Settings absent((dir / "none.json").string(), Settings::Mode::readOnly);
    EXPECT_FALSE(absent.contains("x"));
    EXPECT_FALSE(absent.reloadIfChanged());
}

TEST(SettingsPath, IsTheDomainFileInTheConfigFolder) {
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    // pathFor looks at XDG_CONFIG_HOME when called, so the variable has to be set before this
    // line.
    EXPECT_EQ(Settings::pathFor("co.vorlk.vitrine"), "/tmp/cfg/co.vorlk.vitrine.json");
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
