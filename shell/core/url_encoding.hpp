// Percent-encoding and UTF-8 conversion as the URL parser needs them. Internal to shell_core.
#pragma once

#include <string>
#include <string_view>

namespace shell::url_detail {

// The URL Standard's percent-encode sets, each a superset of the one before it (except
// SpecialQuery, which extends Query).
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `input` to `out`, writing every byte of the set (and every non-ASCII byte) as %XX.
// Applied byte by byte this is the standard's UTF-8 percent-encoding of each code point.
void percent_encode_into(std::string& out, std::string_view input, EncodeSet set);

std::string percent_decode(std::string_view input);

// The input with every ill-formed UTF-8 sequence replaced by U+FFFD, so that later steps may
// treat the bytes as well-formed text.
std::string utf8_sanitize(std::string_view input);

std::u32string utf8_decode(std::string_view input);  // the input must be well-formed
std::string utf8_encode(std::u32string_view input);

inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = ascii_lower(c);
  }
  return out;
}

}  // namespace shell::url_detail
