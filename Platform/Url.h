// Percent-encoding of URL parts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Every byte but the unreserved ones (letters, digits, "-._~") and those in
// `keep` as "%XX" with upper-case hexadecimal digits.
std::string percentEncode(std::string_view bytes, std::string_view keep = "/");
// Undoes "%XX" and nothing else ("+" stays a plus); none for a "%" that is
// not followed by two hexadecimal digits.
std::optional<std::string> percentDecode(std::string_view text);

} // namespace platform
