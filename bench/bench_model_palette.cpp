// The command palette over a library of 200,000 files: the opening build
// once, then the file and folder search for each keystroke of two typed
// words, in milliseconds beside the goal for the first visible results.
#include "Vitrine/Model/Palette.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int itemCount = 200'000;
// Printed beside the worst time; nothing fails when it is exceeded.
constexpr double goalMs = 16;

double msSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Built from the index alone, so each run gets the same list. Client, project and version repeat
// every 10 * 8 * 40 = 3,200 items, which gives 3,200 folders of 62 or 63 files. Item 80, for
// example, ends in "Café Noir/Brand Refresh 2024/v1/mockup80.psd".
std::vector<vitrine::Item> library() {
    const char* clients[] = {"Café Noir", "Nordlicht GmbH", "Atelier Été", "Bloom & Co", "Kite Studio",
                             "Harbour Bank", "Mori Tea", "Oak Street Bakery", "Vela Sailing", "Zinc Records"};
    const char* projects[] = {"Brand Refresh 2024", "Packaging", "Social Campaign", "Website", "Print Collateral",
                              "Menu Redesign", "Annual Report", "Pitch"};
    const char* stems[] = {"hero", "logo-final", "poster", "mockup", "IMG_", "banner", "label-front", "specimen"};
    const char* exts[] = {"psd", "ai", "jpg", "png", "pdf", "svg", "mp4", "indd"};
    std::vector<vitrine::Item> items;
    items.reserve(itemCount);
    for (int i = 0; i < itemCount; ++i) {
        vitrine::Item item;
        item.id = i;
        item.path = std::string("/home/ana/Documents/Clients/") + clients[i % 10] + "/" + projects[(i / 10) % 8] +
                    "/v" + std::to_string((i / 80) % 40) + "/" + stems[(i / 7) % 8] + std::to_string(i) + "." +
                    exts[i % 8];
        // The product is an int: its largest value, 199,999 * 7919 = 1,583,792,081, still fits,
        // but an itemCount much above 271,000 would overflow it. The remainder scatters the times
        // over ten million seconds, out of path order.
        item.mtime = 1'700'000'000 + (i * 7919) % 10'000'000;
        // Kinds repeat every 7 items and extensions every 8, so an item's kind does not follow
        // from its extension.
        item.kind = vitrine::kinds::allCases[static_cast<std::size_t>(i % 7)];
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

int main() {
    const std::vector<vitrine::Item> items = library();
    auto start = Clock::now();
    const quorvane::PaletteModel::Build built =
        quorvane::PaletteModel::build(items, [](const vitrine::Item& item) { return item.kind != vitrine::Kind::video; });
    std::printf("opening build over %d files: %.1f ms (off the main thread, once per opening)\n", itemCount,
                msSince(start));

    double worst = 0;
    // "zinc" occurs only in a client's folder name, not in any file name, while the other two have
    // words from both or from several parts of the path.
    for (const std::string typed : {"logo final", "brand packaging", "zinc"}) {
        for (std::size_t n = 1; n <= typed.size(); ++n) {
            const std::string q = typed.substr(0, n);
            // A prefix that ends in the space between words is not timed, so "logo final" gives
            // nine searches for its ten characters.
            if (q.back() == ' ') continue;
            start = Clock::now();
            const auto found = quorvane::PaletteModel::search(q, *built.index, built.folders);
            // Read before printing, so output is not counted. Each prefix is searched once, and
            // the worst of these single readings is the result.
            const double ms = msSince(start);
            worst = std::max(worst, ms);
            std::printf("  \"%s\": %.2f ms (%zu files, %zu folders)\n", q.c_str(), ms, found.first.size(),
                        found.second.size());
        }
    }
    std::printf("palette search per keystroke, worst: %.2f ms (goal < %.0f ms)\n", worst, goalMs);
    return 0;
}
