#include "Platform/ColorMatch.h"

#include <lcms2.h>

#include <cmath>
#include <memory>

namespace platform {

namespace {

class LcmsMatcher final : public CMYKMatcher {
public:
    explicit LcmsMatcher(cmsHTRANSFORM transform) : transform_(transform) {}
    ~LcmsMatcher() override { cmsDeleteTransform(transform_); }
    LcmsMatcher(const LcmsMatcher&) = delete;
    LcmsMatcher& operator=(const LcmsMatcher&) = delete;

    std::optional<std::array<double, 3>> rgb(double c, double m, double y, double k) const override {
        // Little CMS reads floating-point CMYK as ink percentages.
        const double in[4] = {c * 100, m * 100, y * 100, k * 100};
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
    if (srgb && cmsGetColorSpace(cmyk) == cmsSigCmykData)
        // No one-pixel cache, so one transform serves every thread.
        transform = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL,
                                       cmsFLAGS_NOCACHE);
    if (srgb) cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
    if (!transform) return std::nullopt;
    return std::unique_ptr<CMYKMatcher>(std::make_unique<LcmsMatcher>(transform));
}

const CMYKMatcher* systemCMYKMatcher() {
    static const std::unique_ptr<CMYKMatcher> matcher = [] {
        for (const std::string_view path : cmykProfilePaths())
            if (auto m = loadCMYKMatcher(std::string(path))) return std::move(*m);
        return std::unique_ptr<CMYKMatcher>();
    }();
    return matcher.get();
}

} // namespace platform
