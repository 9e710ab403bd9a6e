/*
 * Derives local file names for downloads. The name comes from a Content-Disposition header,
 * preferring filename* over filename, or from the last path segment of an http(s) address. UTF-8
 * that was read as Latin-1 can be repaired. Refused or malformed characters become '_', and a name
 * is shortened to max_file_name_bytes while keeping its extension. Numbered variants " (n)" are
 * then offered to a caller's placement function until one is placed.
 */
#include "download_names.hpp"

#include "url_encoding.hpp"

namespace shell::detail {

namespace {

using url_detail::ascii_lowercase;
using url_detail::percent_decode;

// One code point at the start of `text`: its value and byte length, or value -1 (length 1) for
// a byte that does not start a well-formed sequence (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF).
struct Decoded {
  long value;
  std::size_t length;
};

// text must not be empty. The lead ranges exclude C0, C1 and F5 and above, and the minimum catches
// the remaining overlong forms. For example "\xE2\x82\xAC" gives value 0x20AC with length 3.
Decoded decode_one(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  long value = 0;
  long minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return {-1, 1};
  }
  // A truncated or broken sequence reports length 1, so callers move on by a single byte.
  if (text.size() < length) return {-1, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {-1, 1};
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // ED A0 80 decodes to 0xD800, a surrogate, and is refused.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {-1, 1};
  return {value, length};
}

// Characters no file name of ours holds: separators, C0 and C1 controls, and the bidirectional
// controls with which "invoice\u202Etxt.exe" shows as "invoiceexe.txt".
bool is_refused(long c) {
  return c == '/' || c == '\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C ||
         c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_http_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_http_space(std::string_view text) {
  while (!text.empty() && is_http_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_http_space(text.back()))
    text.remove_suffix(1);
  return text;
}

// A parameter value at the start of `rest` (a token or a quoted-string, whose backslash escapes
// are undone); `rest` is left after it.
std::string read_value(std::string_view& rest) {
  std::string value;
  // In a quoted value a backslash makes the next byte literal, so "a\"b" yields a"b. A missing
  // closing quote consumes the rest, and anything between the closing quote and the next ';' is
  // skipped.
  if (!rest.empty() && rest.front() == '"') {
    std::size_t i = 1;
    for (; i < rest.size() && rest[i] != '"'; ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
      value += rest[i];
    }
    rest.remove_prefix(i < rest.size() ? i + 1 : i);
    std::size_t end = rest.find(';');
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return value;
  }
  std::size_t end = rest.find(';');
  // A token value is trimmed of spaces and tabs; a quoted one keeps them.
  value = std::string(trim_http_space(rest.substr(0, end)));
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return value;
}

// An RFC 8187 ext-value ("UTF-8'en'%E2%82%AC.txt") as UTF-8; nullopt for another charset or a
// malformed value, so that the plain filename parameter is used instead.
std::optional<std::string> decode_ext_value(std::string_view value) {
  std::size_t first = value.find('\'');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = value.find('\'', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string charset = ascii_lowercase(value.substr(0, first));
  std::string bytes = percent_decode(value.substr(second + 1));
  // The language tag between the quotes is ignored, and UTF-8 bytes are returned without checking;
  // clean_file_name later replaces malformed ones.
  if (charset == "utf-8") return bytes;
  if (charset != "iso-8859-1") return std::nullopt;
  std::string utf8;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      // ISO-8859-1 bytes above 0x7F become two UTF-8 bytes: 0xE9 gives C3 A9.
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

// Where the extension of `name` starts: a compound ".tar.*" counts as one; a name that is only
// an extension, or one longer than 16 bytes after its dot, has none.
std::size_t extension_start(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > 16) return name.size();
  constexpr std::string_view tar = ".tar";
  // "a.tar.gz" gives 1. ".tar.gz" gives 4, because at least one byte must come before ".tar".
  // ".bashrc" has none.
  if (dot >= tar.size() + 1 && ascii_lowercase(name.substr(dot - tar.size(), tar.size())) == tar) {
    return dot - tar.size();
  }
  return dot;
}

// The longest prefix of well-formed UTF-8 `text` of at most `limit` bytes that ends between
// characters.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // text[limit] exists because text is longer than limit. "é" (C3 A9) with limit 1 backs up to 0
  // and yields "".
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

}  // namespace

std::optional<std::string> content_disposition_filename(std::string_view header) {
  // Parameters begin after the first ';', so the disposition type is ignored.
  std::size_t start = header.find(';');
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view rest = header.substr(start);
  std::optional<std::string> plain;
  std::optional<std::string> extended;
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the ';'
    while (!rest.empty() && is_http_space(rest.front()))
      rest.remove_prefix(1);
    std::size_t equals = rest.find('=');
    std::size_t semicolon = rest.find(';');
    // A parameter without '=' before the next ';' is skipped; with no ';' left, parsing stops.
    if (equals == std::string_view::npos ||
        (semicolon != std::string_view::npos && semicolon < equals)) {
      if (semicolon == std::string_view::npos) break;
      rest.remove_prefix(semicolon);
      continue;
    }
    std::string name = ascii_lowercase(trim_http_space(rest.substr(0, equals)));
    rest.remove_prefix(equals + 1);
    while (!rest.empty() && is_http_space(rest.front()))
      rest.remove_prefix(1);
    std::string value = read_value(rest);
    // The first filename wins. A filename* whose decoding failed leaves extended empty, so a later
    // filename* is still tried.
    if (name == "filename*" && !extended) {
      extended = decode_ext_value(value);
    } else if (name == "filename" && !plain) {
      plain = std::move(value);
    }
  }
  // An empty decoded filename* falls back to filename; if both are empty, there is no name.
  if (extended && !extended->empty()) return extended;
  if (plain && !plain->empty()) return plain;
  return std::nullopt;
}

// Every code point must be at most U+00FF and at least one at U+0080 or above. The resulting bytes
// must then form valid UTF-8, or the text is returned unchanged. For example "Ã©" (U+00C3 U+00A9)
// gives bytes C3 A9, which read as "é".
std::string undo_latin1_reading(std::string_view text) {
  std::string bytes;
  bool wide = false;
  for (std::size_t i = 0; i < text.size();) {
    Decoded c = decode_one(text.substr(i));
    if (c.value < 0 || c.value > 0xFF) return std::string(text);
    wide = wide || c.value >= 0x80;
    bytes += static_cast<char>(c.value);
    i += c.length;
  }
  if (!wide) return std::string(text);
  for (std::size_t i = 0; i < bytes.size();) {
    Decoded c = decode_one(std::string_view(bytes).substr(i));
    if (c.value < 0) return std::string(text);
    i += c.length;
  }
  return bytes;
}

std::string url_file_name(std::string_view address) {
  std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme = ascii_lowercase(address.substr(0, colon));
  if (scheme != "http" && scheme != "https") return {};
  std::string_view rest = address.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t path = rest.find('/');
    if (path == std::string_view::npos) return {};
    rest.remove_prefix(path);
  }
  // Without a '/', rfind yields npos, which plus one is 0, so the whole remainder is taken.
  return percent_decode(rest.substr(rest.rfind('/') + 1));
}

std::string clean_file_name(std::string_view raw, std::string_view fallback) {
  std::string name;
  for (std::size_t i = 0; i < raw.size();) {
    Decoded c = decode_one(raw.substr(i));
    // Each malformed byte and each refused character becomes one '_'.
    if (c.value < 0 || is_refused(c.value)) {
      name += '_';
    } else {
      name.append(raw.substr(i, c.length));
    }
    i += c.length;
  }
  // Leading dots and spaces go, so "../x" becomes ".._x" and then "_x", and ".." becomes empty.
  std::size_t lead = name.find_first_not_of(". ");
  name.erase(0, lead == std::string::npos ? name.size() : lead);
  while (!name.empty() && name.back() == ' ')
    name.pop_back();
  // Only the stem is cut, to fit beside the extension, and its trailing spaces and dots are
  // dropped. If nothing of the stem survives, the whole name is cut at a character boundary
  // instead.
  if (name.size() > max_file_name_bytes) {
    std::size_t ext = extension_start(name);
    std::string extension = name.substr(ext);
    std::string_view stem = std::string_view(name).substr(0, ext);
    std::string shortened(utf8_prefix(stem, max_file_name_bytes - extension.size()));
    while (!shortened.empty() && (shortened.back() == ' ' || shortened.back() == '.')) {
      shortened.pop_back();
    }
    name = shortened.empty() ? std::string(utf8_prefix(name, max_file_name_bytes))
                             : shortened + extension;
  }
  // The fallback is returned as given, without being cleaned.
  if (name.empty()) return std::string(fallback);
  return name;
}

std::string numbered_file_name(std::string_view name, unsigned n) {
  // n of 0 keeps the name, and otherwise the number goes before the extension: "a.tar.gz" with 2
  // gives "a (2).tar.gz".
  if (n == 0) return std::string(name);
  std::size_t ext = extension_start(name);
  std::string result(name.substr(0, ext));
  result += " (" + std::to_string(n) + ")";
  result += name.substr(ext);
  return result;
}

std::optional<std::string>
place_under_free_name(std::string_view name,
                      const std::function<Placement(const std::string&)>& place,
                      unsigned attempts) {
  // Tries n from 0 to attempts-1. A taken name moves on to the next number, failed stops at once,
  // and running out of attempts (including attempts 0) gives nullopt.
  for (unsigned n = 0; n < attempts; ++n) {
    std::string candidate = numbered_file_name(name, n);
    switch (place(candidate)) {
    case Placement::placed:
      return candidate;
    case Placement::failed:
      return std::nullopt;
    case Placement::taken:
      break;
    }
  }
  return std::nullopt;
}

}  // namespace shell::detail
