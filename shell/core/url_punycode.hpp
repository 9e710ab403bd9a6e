// Punycode (RFC 3492) for the A-labels of internationalised domain names. Internal to shell_core.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::url_detail {

// Encodes a label's code points (without the "xn--" prefix); absent on arithmetic overflow.
std::optional<std::string> punycode_encode(std::u32string_view label);

// Decodes the part after "xn--"; absent when it is not valid Punycode or yields a code point
// that is not a Unicode scalar value.
std::optional<std::u32string> punycode_decode(std::string_view encoded);

}  // namespace shell::url_detail
