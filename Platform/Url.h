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

// "file://" and the path with every byte outside the unreserved set and "/"
// percent-encoded, so no byte of the path can act as syntax.
std::string fileURI(std::string_view path);

} // namespace platform
