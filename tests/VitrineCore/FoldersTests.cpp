/*
 * Checks how a flat list of file paths becomes a tree of folders below named roots. The tests make
 * items from bare paths, pass them to FolderNode::build with pairs of root path and label and a
 * limit on children, and compare the labels, paths and counts of the nodes.
 */
#include "VitrineCore/Folders.h"

#include <gtest/gtest.h>

using namespace vitrine;

namespace {
std::vector<Item> items(std::initializer_list<const char*> paths) {
    std::vector<Item> out;
    for (const char* p : paths) out.push_back(Item{0, p, 1, 1, Kind::image, false});
    return out;
}
// Missing children and an empty list both give an empty result, so a test that cares about the
// difference looks at kids itself.
std::vector<std::string> labels(const std::optional<std::vector<FolderNode>>& kids) {
    std::vector<std::string> out;
    if (kids)
        for (const auto& k : *kids) out.push_back(k.label);
    return out;
}
} // namespace

TEST(FolderTree, RootsChoiceAndOrder) {
    EXPECT_TRUE(FolderNode::build({}, {{"/S", "S"}}, 300).empty());
    EXPECT_TRUE(FolderNode::build(items({"/S/a.png"}), {}, 300).empty());

    // Nested roots: the most specific wins; a sibling prefix does not match.
    auto top = FolderNode::build(items({"/Users/me/Documents/x/a.png", "/Users/me/Documents/d.png", "/Users/me/b.png", "/Volumes/X2/y/c.png"}),
                                 {{"/Users/me", "Home"}, {"/Volumes/X", "X"}, {"/Users/me/Documents", "Documents"}},
                                 300);
    // /Volumes/X gets no node, as its only candidate lies in /Volumes/X2. Both files under
    // Documents count there and not for Home, and the nodes keep the order of the roots.
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].label, "Home");
    EXPECT_EQ(top[0].count, 1);
    EXPECT_FALSE(top[0].kids); // files directly in a root create no child
    EXPECT_EQ(top[1].label, "Documents");
    EXPECT_EQ(top[1].count, 2);
    EXPECT_EQ(labels(top[1].kids), (std::vector<std::string>{"x"}));
}

TEST(FolderTree, ChainsCollapse) {
    auto top = FolderNode::build(items({"/S/a/b/c.png", "/S/a/b/d/e.png"}), {{"/S", "Source"}}, 300);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].path, "/S");
    EXPECT_EQ(top[0].label, "Source");
    EXPECT_EQ(top[0].count, 2);
    ASSERT_TRUE(top[0].kids);
    ASSERT_EQ(top[0].kids->size(), 1u);
    // All files pass through a and b, so these merge into the root, which keeps its own path and
    // label. c.png lies directly in b, which leaves d as the only child.
    EXPECT_EQ((*top[0].kids)[0].path, "/S/a/b/d");
    EXPECT_EQ((*top[0].kids)[0].count, 1);

    // p holds a file of its own and stays a separate node, while x leads only to y and is joined
    // with it. The doubled slash before q adds no unnamed folder.
    auto deeper = FolderNode::build(items({"/S/p/f.png", "/S/p/x/y/g.png", "/S//q/h.png"}), {{"/S", "S"}}, 300);
    ASSERT_TRUE(deeper[0].kids);
    EXPECT_EQ(labels(deeper[0].kids), (std::vector<std::string>{"p", "q"}));
    const FolderNode& p = (*deeper[0].kids)[0];
    ASSERT_TRUE(p.kids);
    EXPECT_EQ((*p.kids)[0].label, "x / y");
    EXPECT_TRUE((*p.kids)[0].path.ends_with("/x/y"));
}

TEST(FolderTree, ChildOrderAndLimit) {
    auto top = FolderNode::build(items({"/S/Folder 10/a.png", "/S/Folder 2/a.png", "/S/folder 1/a.png"}),
                                 {{"/S", "S"}}, 300);
    // Numbers in names compare by value and case is ignored; plain text order would put "Folder
    // 10" before "Folder 2".
    EXPECT_EQ(labels(top[0].kids), (std::vector<std::string>{"folder 1", "Folder 2", "Folder 10"}));

    auto cut = FolderNode::build(items({"/S/a/1.png", "/S/b/1.png", "/S/c/1.png", "/S/c/2.png"}), {{"/S", "S"}}, 2);
    // The limit keeps the first names in order, not the fullest folders: c is dropped with its two
    // files, yet the root still counts all four.
    EXPECT_EQ(labels(cut[0].kids), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(cut[0].count, 4);
    auto none = FolderNode::build(items({"/S/a/1.png", "/S/b/c/1.png"}), {{"/S", "S"}}, 0);
    EXPECT_FALSE(none[0].kids);
    EXPECT_EQ(none[0].count, 2);
}
