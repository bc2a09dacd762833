/*
 * Tests the tokenizer, the cache of text embeddings, the search for model files and their loading.
 * The tokenizer accepts just one list length, so the merges text is generated at that length, with
 * a few real merges in front. Cache tests use a fake text model that counts its calls and copies
 * its tokens into the answer, which shows what was encoded and whether the model ran at all. File
 * tests point QUORVANE_RESOURCES at a folder of their own and unset it at the end; the variable
 * belongs to the whole process, so they must not overlap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "VitrineCore/Content/ClipModels.h"
#include "VitrineCore/Content/ClipTokenizer.h"
#include "VitrineCore/OnFirstUse.h"

namespace fs = std::filesystem;
using vitrine::ClipModels;
using vitrine::ClipTokenizer;
using vitrine::OnFirstUse;

namespace {

// A merges list of the published length whose first lines build the words
// "picture", "of" and "cat"; the rest never apply.
const std::vector<std::string> wordMerges = {"p i", "pi c", "pic t", "pict u", "pictu r", "pictur e</w>",
                                             "o f</w>", "c a", "ca t</w>"};

// Filler lines run from "q9 z" upwards and bring the total to the requested number. The header is
// not part of that number and comes on top.
std::string mergesText(std::size_t lines, const std::string& header = "") {
    std::string s = header;
    for (const auto& m : wordMerges) s += m + "\n";
    for (std::size_t i = wordMerges.size(); i < lines; ++i) s += "q" + std::to_string(i) + " z\n";
    return s;
}

std::int32_t mergeId(const std::string& line) {
    for (std::size_t i = 0; i < wordMerges.size(); ++i)
        if (wordMerges[i] == line) return static_cast<std::int32_t>(512 + i);
    return -1;
}

// Built on the first call and shared from then on; the tests only read it.
const ClipTokenizer& tokenizer() {
    static const ClipTokenizer t = *ClipTokenizer::fromText(mergesText(ClipTokenizer::mergeLines));
    return t;
}

// Printable characters count from '!' (33), so 'a' is 97 - 33 = 64, and 320 as the end of a word.
// These constants read wordMerges during start-up and must stay below it, since globals in one
// file are initialised in order of definition.
const std::int32_t a = 256 + ('a' - 33), picture = mergeId("pictur e</w>"), of = mergeId("o f</w>"),
                   cat = mergeId("ca t</w>");

struct TempDir {
    fs::path path;
    TempDir() {
        // The object's address is added to the process id because one test may hold two of these
        // folders at once.
        path = fs::temp_directory_path() / ("clipmodels-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file(const std::string& name, const std::string& content = "x") const {
        // The temporary stream closes at the end of the statement, so the file is complete when
        // its path is returned.
        std::ofstream(path / name, std::ios::binary) << content;
        return (path / name).string();
    }
};

class FakeText final : public vitrine::ClipTextModel {
public:
    std::atomic<int>* calls;
    std::atomic<bool>* fail;
    mutable Tokens last{};
    FakeText(std::atomic<int>* c, std::atomic<bool>* f) : calls(c), fail(f) {}
    std::optional<std::vector<float>> predict(const Tokens& tokens) const override {
        ++*calls;
        last = tokens;
        if (*fail) return std::nullopt;
        std::vector<float> v(512, 0.0f);
        // Different tokens give different vectors, so equal answers in a test mean equal prompts.
        // The tokens fill the front of the 512 values and the rest stay 0.
        for (std::size_t i = 0; i < tokens.size(); ++i) v[i] = static_cast<float>(tokens[i]);
        return v;
    }
};

class FakeImage final : public vitrine::ClipImageModel {
public:
    std::optional<std::vector<float>> predict(const platform::Image&) const override { return std::nullopt; }
};

// The fake holds pointers to calls and fail, so both are declared before models and destroyed
// after it. The text pointer is borrowed and is valid while models owns the fake.
struct Models {
    std::atomic<int> calls{0};
    std::atomic<bool> fail{false};
    FakeText* text = nullptr;
    std::unique_ptr<ClipModels> models;
    Models() {
        auto t = std::make_unique<FakeText>(&calls, &fail);
        text = t.get();
        models = std::make_unique<ClipModels>(std::make_unique<FakeImage>(), std::move(t),
                                              *ClipTokenizer::fromText(mergesText(ClipTokenizer::mergeLines)));
    }
};

} // namespace

TEST(ClipTokenizer, NeedsExactlyThePublishedNumberOfMerges) {
    EXPECT_TRUE(ClipTokenizer::fromText(mergesText(48894)));
    // The header counts as one more line, 48,895 in all. Accepting it would shift the id of each
    // merge by one, so the list is refused.
    EXPECT_FALSE(ClipTokenizer::fromText(mergesText(48894, "#version: 0.2\n")));
    EXPECT_FALSE(ClipTokenizer::fromText(mergesText(48893)));
    EXPECT_FALSE(ClipTokenizer::fromText(mergesText(48895)));
    // Empty lines are not merges.
    EXPECT_TRUE(ClipTokenizer::fromText("\n\n" + mergesText(48894) + "\n\n"));
    EXPECT_FALSE(ClipTokenizer::make("/nonexistent/clip-merges.txt"));
    TempDir dir;
    EXPECT_TRUE(ClipTokenizer::make(dir.file("clip-merges.txt", mergesText(48894))));
}

TEST(ClipTokenizer, VocabularyOrderAndByteTable) {
    const auto& t = tokenizer();
    const auto& bc = ClipTokenizer::byteChar();
    EXPECT_EQ(bc['!'], "!");
    // Bytes without a printable form take code points from U+0100 upwards in byte order: 0 to 32
    // end at U+0120, so 127 follows with U+0121.
    EXPECT_EQ(bc[0], "\u0100");
    EXPECT_EQ(bc[' '], "\u0120");
    EXPECT_EQ(bc[127], "\u0121");
    EXPECT_EQ(bc[173], "\u0143");
    EXPECT_EQ(t.id("!"), 0);
    // There are 256 - 68 = 188 printable bytes, with ids 0 to 187.
    EXPECT_EQ(t.id("\u0100"), 188); // first of the 68 bytes after the printable ones
    EXPECT_EQ(t.id("a</w>"), 320);
    EXPECT_EQ(t.id("picture</w>"), picture);
    // 512 character ids plus 48,894 merges make 49,406, so the two markers take the next ids.
    EXPECT_EQ(t.id("<|startoftext|>"), 49406);
    EXPECT_EQ(t.id("<|endoftext|>"), 49407);
}

TEST(ClipTokenizer, Encodings) {
    using Ids = std::vector<std::int32_t>;
    const auto& t = tokenizer();
    // Only the last character of a word takes the form with 256 added, so x and y stay below 256
    // and z does not.
    const std::int32_t x = 'x' - 33, y = 'y' - 33, z = 256 + ('z' - 33);
    // The second row must give the ids of the first, since case, tabs, line breaks and extra
    // spaces make no difference. In "cat's" the apostrophe and the s form a word of their own, so
    // just the s has the word-ending id.
    const struct {
        const char* text;
        Ids ids;
    } cases[] = {
        {"a picture of cat", {49406, a, picture, of, cat, 49407}},
        {"  A\tPICTURE\n of  Cat ", {49406, a, picture, of, cat, 49407}},
        {"xyz", {49406, x, y, z, 49407}},             // no merge applies
        {"cat's", {49406, cat, '\'' - 33, 256 + ('s' - 33), 49407}},
        {"cat12", {49406, cat, 256 + ('1' - 33), 256 + ('2' - 33), 49407}}, // one number each
        {"", {49406, 49407}},
    };
    for (const auto& c : cases) EXPECT_EQ(t.encode(c.text), c.ids) << c.text;

    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += "cat ";
    const auto ids = t.encode(hundred);
    // The limit of 77 includes both markers, which leaves room for 75 of the 100 words; the end
    // marker survives the cut.
    ASSERT_EQ(ids.size(), 77u);
    EXPECT_EQ(ids.front(), 49406);
    EXPECT_EQ(ids.back(), 49407);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), cat), 75);
}

TEST(ClipModels, EmbedPromptsAndPadsTheTokens) {
    Models m;
    ASSERT_TRUE(m.models->embed("cat"));
    const auto& tokens = m.text->last;
    // embed wraps the query, so "cat" reaches the model as "a picture of cat": four words between
    // two markers, and zeros up to length 77.
    EXPECT_EQ(std::vector<std::int32_t>(tokens.begin(), tokens.begin() + 6),
              (std::vector<std::int32_t>{49406, a, picture, of, cat, 49407}));
    for (std::size_t i = 6; i < 77; ++i) EXPECT_EQ(tokens[i], 0) << i;
}

TEST(ClipModels, EmbedCache) {
    Models m;
    // Both spellings share one cache entry, because the query is trimmed and lower-cased before
    // the lookup.
    const auto first = m.models->embed("  Red Car ");
    const auto second = m.models->embed("red car");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(m.calls, 1);
    EXPECT_EQ(m.models->cachedCount(), 1u);

    // Blank queries are turned away before the model is asked, so the call count stays at 1.
    EXPECT_FALSE(m.models->embed(""));
    EXPECT_FALSE(m.models->embed(" \t "));
    EXPECT_EQ(m.calls, 1);

    // One entry is already held, and 64 more make 65. The next new query finds the cache full,
    // empties it and is stored alone; entries are not dropped one by one.
    for (int i = 1; i < 65; ++i) ASSERT_TRUE(m.models->embed("query " + std::to_string(i)));
    EXPECT_EQ(m.models->cachedCount(), 65u);
    ASSERT_TRUE(m.models->embed("the sixty-sixth"));
    EXPECT_EQ(m.models->cachedCount(), 1u);
}

TEST(ClipModels, FailedPredictionIsNotCached) {
    Models m;
    m.fail = true;
    EXPECT_FALSE(m.models->embed("cat"));
    EXPECT_EQ(m.models->cachedCount(), 0u);
    m.fail = false;
    EXPECT_TRUE(m.models->embed("cat"));
    // The second call must reach the model again; a remembered failure would leave the count at 1.
    EXPECT_EQ(m.calls, 2);
}

TEST(ClipModels, ResourceSearchOrder) {
    TempDir models, resources;
    ::setenv("QUORVANE_RESOURCES", resources.path.c_str(), 1);
    const std::string folder = models.path.string();
    EXPECT_FALSE(ClipModels::resourceURL("clip-merges", "txt", folder));
    const auto inResources = resources.file("clip-merges.txt");
    // The models folder is searched first and the resources folder second, so this answer changes
    // once the file exists in both.
    EXPECT_EQ(ClipModels::resourceURL("clip-merges", "txt", folder), inResources);
    const auto inModels = models.file("clip-merges.txt");
    EXPECT_EQ(ClipModels::resourceURL("clip-merges", "txt", folder), inModels);
    EXPECT_FALSE(ClipModels::resourceURL("ClipText", "safetensors", folder));
    EXPECT_EQ(ClipModels::resourceURL("clip-merges", "txt"), inResources);
    ::unsetenv("QUORVANE_RESOURCES");
}

TEST(ClipModels, LoadNeedsEveryFile) {
    TempDir dir;
    ::setenv("QUORVANE_RESOURCES", (dir.path / "none").c_str(), 1);
    const std::string folder = dir.path.string();
    const std::string fixtures = std::string(QUORVANE_FIXTURES) + "/clip/";
    // The resources folder is set to a path that does not exist, so files installed elsewhere
    // cannot fill a gap. The steps below add one file at a time.
    EXPECT_FALSE(ClipModels::load(folder));
    fs::copy_file(fixtures + "TinyClipImage.safetensors", dir.path / "ClipImage.safetensors");
    fs::copy_file(fixtures + "TinyClipText.safetensors", dir.path / "ClipText.safetensors");
    EXPECT_FALSE(ClipModels::load(folder)); // no merges list
    dir.file("clip-merges.txt", mergesText(48894, "#version: 0.2\n"));
    EXPECT_FALSE(ClipModels::load(folder)); // merges list with its header line
    dir.file("clip-merges.txt", mergesText(48894));
    auto models = ClipModels::load(folder);
    ASSERT_TRUE(models);
    auto picture = platform::Image::blank(40, 30, false);
    const auto v = models->image().predict(picture);
    ASSERT_TRUE(v);
    // The fixture answers 32 values where the fakes use 512; load does not insist on a length.
    EXPECT_EQ(v->size(), 32u);
    // The tiny text model's vocabulary lacks the markers: the run fails and
    // the query gets no embedding.
    EXPECT_FALSE(models->embed("cat"));
    // One unreadable file is enough to refuse the whole set, although the other two are still
    // good.
    dir.file("ClipImage.safetensors", "damaged");
    EXPECT_FALSE(ClipModels::load(folder));
    ::unsetenv("QUORVANE_RESOURCES");
}

TEST(ClipTokenizer, ConcurrentEncodesAgree) {
    const auto& t = tokenizer();
    const auto want = t.encode("a picture of cat xyz 42");
    std::atomic<int> wrong{0};
    {
        // The jthreads join when this block ends, so the count is final before it is checked.
        std::vector<std::jthread> workers;
        for (int i = 0; i < 4; ++i)
            workers.emplace_back([&] {
                for (int k = 0; k < 50; ++k)
                    if (t.encode("a picture of cat xyz 42") != want) ++wrong;
            });
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ClipModels, OnFirstUseTheyLoadOnceAndStayAbsentWithoutTheFiles) {
    TempDir empty;
    ::setenv("QUORVANE_RESOURCES", empty.path.c_str(), 1);
    std::atomic<int> loads{0};
    const OnFirstUse<ClipModels> models([&] {
        ++loads;
        return ClipModels::load(empty.path.string());
    });
    {
        std::vector<std::jthread> askers;
        for (int i = 0; i < 4; ++i) askers.emplace_back([&] { EXPECT_EQ(models.get(), nullptr); });
    }
    // Files placed later are not picked up by the same owner.
    fs::copy_file(std::string(QUORVANE_FIXTURES) + "/clip/TinyClipImage.safetensors", empty.path / "ClipImage.safetensors");
    EXPECT_EQ(models.get(), nullptr);
    // Four askers at once and one later call share a single load, and its failure is kept as the
    // answer.
    EXPECT_EQ(loads, 1);
    ::unsetenv("QUORVANE_RESOURCES");
}
