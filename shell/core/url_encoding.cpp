/*
 * Converts URL text between raw bytes, percent-encoded form and code points. in_encode_set decides
 * per byte whether percent_encode_into writes it as uppercase %XX, and percent_decode turns valid
 * escapes back into bytes. utf8_sanitize walks its input with read_utf8_sequence, copying
 * well-formed sequences and writing U+FFFD for each ill-formed prefix; that gives utf8_decode the
 * well-formed input it assumes. utf8_encode turns code points back into UTF-8 bytes.
 */
#include "url_encoding.hpp"

namespace shell::url_detail {
namespace {

// Callers check the character with is_ascii_hex_digit first, so anything that is not a digit or a
// lowercase letter is taken to be 'A' to 'F'.
int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return c - 'A' + 10;
}

// Reads the UTF-8 sequence at the start of `s` (not empty). Returns its length and whether it is
// well-formed; for an ill-formed one the length covers the maximal prefix that a well-formed
// sequence could start with (at least one byte), which is replaced by a single U+FFFD.
struct Sequence {
  std::size_t length;
  bool well_formed;
};

Sequence read_utf8_sequence(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return {1, true};
  }
  std::size_t length = 0;
  // These bounds apply to the second byte only. E0 needs at least A0 and F0 at least 90 to exclude
  // overlong forms, and F4 allows at most 8F to stay at or below U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) {
      low = 0xA0;
    }
    if (lead == 0xED) {
      high = 0x9F;  // no surrogates
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) {
      low = 0x90;
    }
    if (lead == 0xF4) {
      high = 0x8F;
    }
  } else {
    // Bytes 80 to C1 and F5 to FF cannot begin any sequence, so only this one byte is replaced.
    return {1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= s.size()) {
      // Input that ends mid-sequence consumes what was seen. For example, "\xE2\x82" at the end
      // gives {2, false} and one U+FFFD.
      return {i, false};
    }
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (byte(i) < lo || byte(i) > hi) {
      // The offending byte is not consumed, so it is read again as the start of the next sequence.
      // E0 80 gives {1, false} for E0, then 80 gives a second U+FFFD.
      return {i, false};
    }
  }
  return {length, true};
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  // C0 controls, DEL and every non-ASCII byte are in all sets.
  if (byte < 0x20 || byte > 0x7E) {
    return true;
  }
  const char c = static_cast<char>(byte);
  switch (set) {
  case EncodeSet::C0Control:
    return false;
  case EncodeSet::Fragment:
    return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  case EncodeSet::Query:
    return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  case EncodeSet::SpecialQuery:
    // Each set is built by recursing into the set it extends.
    return c == '\'' || in_encode_set(byte, EncodeSet::Query);
  case EncodeSet::Path:
    return c == '?' || c == '^' || c == '`' || c == '{' || c == '}' ||
           in_encode_set(byte, EncodeSet::Query);
  case EncodeSet::Userinfo:
    return c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
           c == '|' || in_encode_set(byte, EncodeSet::Path);
  }
  // Only a value outside the listed enumerators reaches this line, and such a value encodes the
  // byte.
  return true;
}

void percent_encode_into(std::string& out, std::string_view input, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : input) {
    const auto byte = static_cast<unsigned char>(c);
    if (in_encode_set(byte, set)) {
      out += '%';
      // Byte 0xE9 gives "%E9": the high nibble 14 selects 'E' and the low nibble selects '9'. A
      // space gives "%20".
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      // For example, "%2f" gives 2*16+15 = 47, which is '/'.
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      // Skips the two hex digits; the loop's own increment then moves past them.
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

std::string utf8_sanitize(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  std::size_t i = 0;
  while (i < input.size()) {
    const Sequence sequence = read_utf8_sequence(input.substr(i));
    if (sequence.well_formed) {
      out.append(input.substr(i, sequence.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    // The length is at least one in every case, so the loop always advances.
    i += sequence.length;
  }
  return out;
}

std::u32string utf8_decode(std::string_view input) {
  std::u32string out;
  std::size_t i = 0;
  while (i < input.size()) {
    const auto lead = static_cast<unsigned char>(input[i]);
    std::size_t length = 1;
    char32_t cp = lead;
    if (lead >= 0xF0) {
      length = 4;
      cp = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3;
      cp = lead & 0x0F;
    } else if (lead >= 0xC0) {
      length = 2;
      cp = lead & 0x1F;
    }
    for (std::size_t k = 1; k < length && i + k < input.size(); ++k) {
      // Only the low six bits of each continuation byte carry payload.
      cp = (cp << 6) | (static_cast<unsigned char>(input[i + k]) & 0x3F);
    }
    out += cp;
    i += length;
  }
  return out;
}

std::string utf8_encode(std::u32string_view input) {
  std::string out;
  for (const char32_t cp : input) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // For U+00E9, 0xE9>>6 = 3 gives 0xC3, and 0xE9&0x3F = 0x29 gives 0xA9.
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace shell::url_detail
