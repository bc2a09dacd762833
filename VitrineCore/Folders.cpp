/*
 * Turns a flat list of item paths into counted folder trees, one for each source folder that holds
 * items. Items are first tallied per containing folder, so each distinct folder is matched to a
 * source and walked once, however many items it holds. The walk adds the tally to a mutable
 * working tree, which is then copied recursively into display nodes: single-child chains are
 * merged, children sorted and cut to the limit.
 */
#include "VitrineCore/Folders.h"

#include "Platform/Text.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace vitrine {
namespace {

// `own` counts items directly in this folder and `total` adds those of its subfolders. Two items
// in a/b give a own 0, total 2 and b own 2, total 2.
struct Working {
    std::map<std::string, std::unique_ptr<Working>> kids;
    long own = 0;
    long total = 0;
};

const platform::NameCollator& collator() {
    static const platform::NameCollator c;
    return c;
}

FolderNode make(const Working* m, std::string path, std::string label, std::size_t maxKids) {
    // Folders that hold no items themselves and have a single child merge into that child: a with
    // just b, which holds items, becomes one node labelled "a / b" with b's path. A folder with
    // items of its own stops the merging.
    while (m->own == 0 && m->kids.size() == 1) {
        const auto& [name, child] = *m->kids.begin();
        path += "/" + name;
        label += " / " + name;
        m = child.get();
    }
    std::vector<const std::string*> names;
    names.reserve(m->kids.size());
    for (const auto& [name, child] : m->kids) names.push_back(&name);
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string* a, const std::string* b) { return collator().compare(*a, *b) < 0; });
    // The cut comes after sorting, so the first names stay; the count still comes from the full
    // total.
    if (names.size() > maxKids) names.resize(maxKids);

    FolderNode node{path, std::move(label), m->total, std::nullopt};
    if (!names.empty()) {
        std::vector<FolderNode> kids;
        kids.reserve(names.size());
        for (const std::string* name : names) kids.push_back(make(m->kids.at(*name).get(), path + "/" + *name, *name, maxKids));
        node.kids = std::move(kids);
    }
    return node;
}

} // namespace

std::vector<FolderNode> FolderNode::build(const std::vector<Item>& items,
                                          const std::vector<std::pair<std::string, std::string>>& roots,
                                          std::size_t maxKids) {
    // The keys are views into the items' own path strings, so `items` must stay unchanged while
    // this map is in use.
    std::unordered_map<std::string_view, long> perFolder;
    for (const Item& item : items) {
        const auto slash = item.path.rfind('/');
        if (slash == std::string::npos) continue;
        ++perFolder[std::string_view(item.path).substr(0, slash)];
    }

    // Longest source folder first, so the most specific one takes a folder.
    std::vector<std::size_t> matchOrder(roots.size());
    std::iota(matchOrder.begin(), matchOrder.end(), 0);
    std::stable_sort(matchOrder.begin(), matchOrder.end(),
                     [&](std::size_t a, std::size_t b) { return roots[a].first.size() > roots[b].first.size(); });

    std::vector<Working> nodes(roots.size());
    for (const auto& [folder, n] : perFolder) {
        const std::string* rootPath = nullptr;
        Working* node = nullptr;
        for (std::size_t r : matchOrder) {
            const std::string& p = roots[r].first;
            // The slash test keeps a source /pics from claiming /pics2, which merely starts with
            // the same letters.
            if (folder == p || (folder.size() > p.size() && folder.starts_with(p) && folder[p.size()] == '/')) {
                rootPath = &p;
                node = &nodes[r];
                break;
            }
        }
        if (node == nullptr) continue;
        node->total += n;
        if (folder.size() > rootPath->size()) {
            std::string_view rest = folder.substr(rootPath->size() + 1);
            while (!rest.empty()) {
                const auto slash = rest.find('/');
                const std::string_view part = rest.substr(0, slash);
                rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
                if (part.empty()) continue;
                auto& child = node->kids[std::string(part)];
                if (!child) child = std::make_unique<Working>();
                node = child.get();
                node->total += n;
            }
            node->own += n;
        } else {
            node->own += n;
        }
    }

    std::vector<FolderNode> top;
    for (std::size_t r = 0; r < roots.size(); ++r) {
        if (nodes[r].total == 0) continue;
        // The top node keeps its source's path and label even when `make` merged a chain below it;
        // just the children are taken over.
        FolderNode shown = make(&nodes[r], roots[r].first, roots[r].second, maxKids);
        top.push_back(FolderNode{roots[r].first, roots[r].second, nodes[r].total, std::move(shown.kids)});
    }
    return top;
}

} // namespace vitrine
