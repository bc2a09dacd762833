// The product's identity, shared by both programs, and its folders.
#pragma once

#include <string>
#include <string_view>

namespace vitrine {

struct Brand {
    static constexpr std::string_view name = "Quorvane";
    static constexpr std::string_view bundleID = "co.vorlk.vitrine";
    static constexpr std::string_view urlScheme = "vorlkvitrine";
    static constexpr std::string_view legacyFolder = "VitrineDev";
    static constexpr std::string_view legacyDefaults = "co.vorlk.vitrine-dev";
    // Defaults; the app may read overrides from its settings.
    static constexpr std::string_view supportEmail = "support@quorvane.app";
    static const std::string& websiteURL();
};

struct AppPaths {
    // $XDG_DATA_HOME/co.vorlk.vitrine; computed on each call, never created.
    static std::string support();
    // $XDG_CACHE_HOME/co.vorlk.vitrine; computed on each call, never created.
    static std::string caches();
};

} // namespace vitrine
