/*
 * Wraps Little CMS for two separate jobs: converting single CMYK colours to sRGB, and reading the
 * description of an ICC profile as UTF-8. For the first, systemCMYKMatcher tries the known profile
 * paths in order and keeps the first matcher that loadCMYKMatcher can build. That matcher owns its
 * transform, while the profiles are closed as soon as the transform exists.
 */
#include "Platform/ColorMatch.h"

#include <lcms2.h>

#include <cmath>
#include <cwchar>
#include <limits>
#include <memory>
#include <string>

namespace platform {

namespace {

class LcmsMatcher final : public CMYKMatcher {
public:
    explicit LcmsMatcher(cmsHTRANSFORM transform) : transform_(transform) {}
    ~LcmsMatcher() override { cmsDeleteTransform(transform_); }
    // The transform has one owner; a copy would delete it a second time.
    LcmsMatcher(const LcmsMatcher&) = delete;
    LcmsMatcher& operator=(const LcmsMatcher&) = delete;

    std::optional<std::array<double, 3>> rgb(double c, double m, double y, double k) const override {
        // Little CMS reads floating-point CMYK as ink percentages.
        const double in[4] = {c * 100, m * 100, y * 100, k * 100};
        // cmsDoTransform returns no status, so the outputs start as NaN: a channel it leaves
        // unwritten is caught by the check below. An ink value of 0.5 goes in as 50.
        double out[3] = {NAN, NAN, NAN};
        cmsDoTransform(transform_, in, out, 1);
        for (const double v : out)
            if (!std::isfinite(v)) return std::nullopt;
        return std::array<double, 3>{out[0], out[1], out[2]};
    }

private:
    cmsHTRANSFORM transform_;
};

} // namespace

std::span<const std::string_view> cmykProfilePaths() {
    static constexpr std::string_view paths[] = {
        "/usr/share/color/icc/ghostscript/default_cmyk.icc",
        "/usr/share/color/icc/ghostscript/ps_cmyk.icc",
    };
    return paths;
}

std::optional<std::unique_ptr<CMYKMatcher>> loadCMYKMatcher(const std::string& profilePath) {
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(profilePath.c_str(), "r");
    if (!cmyk) return std::nullopt;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = nullptr;
    // A profile of another colour space, such as RGB, leaves the transform null and is refused
    // below, after both profiles have been closed.
    if (srgb && cmsGetColorSpace(cmyk) == cmsSigCmykData)
        // No one-pixel cache, so one transform serves every thread.
        transform = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL,
                                       cmsFLAGS_NOCACHE);
    // A finished transform does not need its profiles, so they are closed whether or not it was
    // made.
    if (srgb) cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
    if (!transform) return std::nullopt;
    return std::unique_ptr<CMYKMatcher>(std::make_unique<LcmsMatcher>(transform));
}

std::optional<std::string> iccProfileName(std::span<const std::uint8_t> profile) {
    // Little CMS takes a 32-bit length; a larger size would be cut by the cast below.
    if (profile.empty() || profile.size() > std::numeric_limits<cmsUInt32Number>::max()) return std::nullopt;
    cmsHPROFILE opened = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (!opened) return std::nullopt;
    // With no buffer the call only gives the size needed, in bytes and not in characters.
    const cmsUInt32Number bytes = cmsGetProfileInfo(opened, cmsInfoDescription, "en", "US", nullptr, 0);
    // The extra zero element guarantees an end for wcslen, even when `bytes` is 0.
    std::wstring wide(bytes / sizeof(wchar_t) + 1, L'\0');
    if (bytes > 0) cmsGetProfileInfo(opened, cmsInfoDescription, "en", "US", wide.data(), bytes);
    cmsCloseProfile(opened);
    // Drops the terminator and anything after it.
    wide.resize(std::wcslen(wide.c_str()));
    // wchar_t holds UTF-32 here.
    std::string name;
    for (const wchar_t w : wide) {
        auto c = static_cast<std::uint32_t>(w);
        // Surrogates and values beyond Unicode have no valid UTF-8 form, so they become the
        // replacement character U+FFFD.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            name += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes hold 11 bits: for U+00E9, 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
            // The longer forms below split the value into groups of six bits in the same way.
            name += static_cast<char>(0xC0 | (c >> 6));
            name += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            name += static_cast<char>(0xE0 | (c >> 12));
            name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            name += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            name += static_cast<char>(0xF0 | (c >> 18));
            name += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            name += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!name.empty() && blank(name.back())) name.pop_back();
    std::size_t start = 0;
    while (start < name.size() && blank(name[start])) ++start;
    name.erase(0, start);
    // A description of nothing but blanks counts as no name.
    if (name.empty()) return std::nullopt;
    return name;
}

// The search runs once, on first use, and a failure is kept as well: a profile installed later is
// not seen until the process restarts. The pointer belongs to the static, so callers must not
// delete it.
const CMYKMatcher* systemCMYKMatcher() {
    static const std::unique_ptr<CMYKMatcher> matcher = [] {
        for (const std::string_view path : cmykProfilePaths())
            if (auto m = loadCMYKMatcher(std::string(path))) return std::move(*m);
        return std::unique_ptr<CMYKMatcher>();
    }();
    return matcher.get();
}

} // namespace platform
