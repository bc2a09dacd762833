// Standard Base64 (RFC 4648 alphabet, with padding, no line breaks).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::string base64Encode(std::string_view bytes);
// Nothing for text that is not canonical Base64 (wrong length, stray
// characters, bits after the padding).
std::optional<std::string> base64Decode(std::string_view text);

} // namespace platform
