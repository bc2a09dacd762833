// Colour matching from device CMYK to sRGB through an ICC profile of the
// system (Little CMS underneath), with the default rendering intent; and
// the name an embedded profile gives itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class CMYKMatcher {
public:
    virtual ~CMYKMatcher() = default;
    // c, m, y, k in 0...1 to r, g, b in 0...1; nothing when matching failed.
    virtual std::optional<std::array<double, 3>> rgb(double c, double m, double y, double k) const = 0;
};

// CMYK profiles looked for, in order: those of the packages named in the
// install script.
std::span<const std::string_view> cmykProfilePaths();

// The process's matcher from the first profile found, made once and safe to
// use from any thread; nothing when no profile could be loaded.
const CMYKMatcher* systemCMYKMatcher();

// A matcher from a given profile file; nothing when it is not a usable CMYK
// output profile.
std::optional<std::unique_ptr<CMYKMatcher>> loadCMYKMatcher(const std::string& profilePath);

// The description an ICC profile carries ("sRGB IEC61966-2.1", "Display
// P3"), in UTF-8 with surrounding blanks trimmed; none for bytes that are not
// a profile or a profile that names nothing.
std::optional<std::string> iccProfileName(std::span<const std::uint8_t> profile);

} // namespace platform
