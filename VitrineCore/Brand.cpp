/*
 * Joins the bundle ID to the user's data and cache homes, and keeps the address in a static so
 * references stay valid.
 */
#include "VitrineCore/Brand.h"

#include "Platform/Paths.h"

namespace vitrine {

const std::string& Brand::websiteURL() {
    static const std::string url = "https://quorvane.app/";
    return url;
}

std::string AppPaths::support() { return platform::paths::dataHome() + "/" + std::string(Brand::bundleID); }
std::string AppPaths::caches() { return platform::paths::cacheHome() + "/" + std::string(Brand::bundleID); }

} // namespace vitrine
