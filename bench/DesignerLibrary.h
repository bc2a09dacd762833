// A library of a designer's files written straight into the library
// database, for the benchmarks of the desktop program: clients and their
// projects, format folders, exports of one design in several formats, camera
// pictures and downloads, with ratings and tags on one file in a hundred.
#pragma once

#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Model.h"

#include <cstdint>
#include <random>
#include <string>

namespace bench_support {

inline void fillDesignerLibrary(vitrine::Library& library, int itemCount) {
    const char* tops[] = {"/home/ana/Documents/Clients", "/home/ana/Desktop", "/home/ana/Downloads",
                          "/home/ana/CloudStorage/GoogleDrive-ana@studio.example/Shared"};
    const char* clients[] = {"Café Noir", "Nordlicht GmbH", "Atelier Été", "Bloom & Co", "Kite Studio", "Harbour Bank",
                             "Mori Tea", "Oak Street Bakery", "Vela Sailing", "Zinc Records"};
    const char* projects[] = {"Brand Refresh 2024", "Packaging", "Social Campaign", "Website", "Print Collateral",
                              "Menu Redesign", "Annual Report", "Pitch"};
    const char* formats[] = {"", "", "PNG", "SVG", "Exports", "Print", "JPG", "Final"};
    const char* stems[] = {"logo_final", "logo-mark", "Poster A3", "hero image", "icon@2x", "brochure_v",
                           "business card", "moodboard", "IMG_", "Screenshot 2024-03-", "banner", "cover"};
    const char* exts[] = {"png", "svg", "psd", "pdf", "jpg", "ai", "mp4", "indd", "fig", "heic", "eps", "tiff"};
    std::mt19937_64 rng(24);
    library.db().write([&](platform::sql::Connection& c) {
        c.run("INSERT INTO root(path, label, kind) VALUES (?,?,?)", "/home/ana", "Home", "custom");
        auto insert = c.prepare(
            "INSERT OR IGNORE INTO file(root_id, path, kind, size, mtime, flags, fid) VALUES (?,?,?,?,?,?,?)");
        for (int i = 0; i < itemCount; ++i) {
            std::string path = tops[rng() % 4];
            path += "/" + std::string(clients[rng() % 10]) + "/" + projects[rng() % 8];
            if (const char* format = formats[rng() % 8]; *format) path += "/" + std::string(format);
            const char* ext = exts[rng() % 12];
            path += "/" + std::string(stems[rng() % 12]) + std::to_string(rng() % 400) + "." + ext;
            const auto kind = vitrine::kinds::forExtension(ext).value_or(vitrine::Kind::image);
            insert.run(1, path, vitrine::kinds::rawValue(kind), static_cast<std::int64_t>(rng() % 40'000'000),
                       1'600'000'000 + static_cast<std::int64_t>(rng() % 120'000'000), 0, i + 1);
        }
    });
    // Ratings and tags on one file in a hundred.
    vitrine::MetaMap meta;
    for (const vitrine::Item& item : library.loadItems()) {
        if (item.id % 100 != 0) continue;
        vitrine::Meta m;
        m.rating = static_cast<long>(item.id / 100 % 5 + 1);
        m.tags = {"client", item.id % 300 == 0 ? "approved" : "draft"};
        meta.emplace(item.path, m);
    }
    library.saveMeta(meta);
}

} // namespace bench_support
