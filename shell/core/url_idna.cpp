#include <idn2.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/url.hpp"
#include "url_encoding.hpp"
#include "url_host.hpp"
#include "url_punycode.hpp"

// "Domain to ASCII" with the URL Standard's options: UTS #46 non-transitional processing with
// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off, CheckBidi and CheckJoiners on.
//
// libidn2 supplies the UTS #46 mapping, normalisation and validity checks of each label. It also
// applies IDNA2008's hyphen and length rules, which the URL Standard switches off, so labels are
// handed to it one at a time with leading and trailing hyphens set aside, and Punycode is redone
// here when hyphens are put back.
namespace shell {
namespace {

using url_detail::ascii_lowercase;
using url_detail::punycode_decode;
using url_detail::punycode_encode;
using url_detail::utf8_decode;
using url_detail::utf8_encode;

constexpr std::string_view kIdnaError = "invalid international domain name";

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && ascii_lowercase(label.substr(0, 4)) == "xn--";
}

bool is_label_separator(char32_t cp) {
  // Full stop and the three code points that UTS #46 maps to it.
  return cp == U'.' || cp == U'\u3002' || cp == U'\uFF0E' || cp == U'\uFF61';
}

struct IdnFree {
  void operator()(char* p) const { idn2_free(p); }
};

std::optional<std::string> libidn2_to_ascii(const std::string& label) {
  char* raw = nullptr;
  const int rc = idn2_to_ascii_8z(label.c_str(), &raw, IDN2_NONTRANSITIONAL);
  std::unique_ptr<char, IdnFree> out(raw);
  if (rc != IDN2_OK || !out) {
    return std::nullopt;
  }
  return ascii_lowercase(out.get());
}

std::optional<std::string> unicode_label_to_ascii(std::u32string label) {
  // Unicode 15.1 maps U+1E9E to U+00DF rather than to "ss"; libidn2's tables are older.
  for (char32_t& cp : label) {
    if (cp == U'\u1E9E') {
      cp = U'\u00DF';
    }
  }
  const std::size_t first = label.find_first_not_of(U'-');
  if (first == std::u32string::npos) {
    return utf8_encode(label);
  }
  const std::size_t last = label.find_last_not_of(U'-');
  const std::u32string_view lead(label.data(), first);
  const std::u32string_view trail(label.data() + last + 1, label.size() - last - 1);
  auto middle = libidn2_to_ascii(utf8_encode(label.substr(first, last + 1 - first)));
  if (!middle) {
    return std::nullopt;
  }
  if (lead.empty() && trail.empty()) {
    return middle;
  }

  std::u32string processed;
  if (starts_with_ace_prefix(*middle)) {
    const auto decoded = punycode_decode(std::string_view(*middle).substr(4));
    if (!decoded) {
      return std::nullopt;
    }
    processed = *decoded;
  } else {
    processed = utf8_decode(*middle);
  }
  const std::u32string whole = std::u32string(lead) + processed + std::u32string(trail);
  if (is_ascii(utf8_encode(whole))) {
    return utf8_encode(whole);
  }
  const auto encoded = punycode_encode(whole);
  if (!encoded) {
    return std::nullopt;
  }
  return "xn--" + *encoded;
}

std::optional<std::string> label_to_ascii(const std::u32string& label) {
  const std::string text = utf8_encode(label);
  if (!is_ascii(text)) {
    return unicode_label_to_ascii(label);
  }
  std::string lower = ascii_lowercase(text);
  if (!starts_with_ace_prefix(lower)) {
    return lower;
  }
  // An A-label is valid when it decodes to a non-ASCII label that processing leaves unchanged.
  const auto decoded = punycode_decode(std::string_view(lower).substr(4));
  if (!decoded || decoded->empty() || is_ascii(utf8_encode(*decoded))) {
    return std::nullopt;
  }
  const auto again = unicode_label_to_ascii(*decoded);
  if (!again || *again != lower) {
    return std::nullopt;
  }
  return lower;
}

// The forbidden host code points, C0 controls, "%" and U+007F.
bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x1F || byte == 0x7F || c == '%' || url_detail::is_forbidden_host_code_point(c);
}

} // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  const std::string text = url_detail::utf8_sanitize(domain);
  std::string result;
  if (is_ascii(text)) {
    // All-ASCII input needs no UTS #46 processing beyond lower-casing.
    result = ascii_lowercase(text);
  } else {
    const std::u32string code_points = utf8_decode(text);
    std::u32string label;
    auto flush = [&]() -> bool {
      const auto ascii = label_to_ascii(label);
      if (!ascii) {
        return false;
      }
      result += *ascii;
      label.clear();
      return true;
    };
    for (const char32_t cp : code_points) {
      if (is_label_separator(cp)) {
        if (!flush()) {
          return make_error(std::string(kIdnaError));
        }
        result += '.';
      } else {
        label += cp;
      }
    }
    if (!flush()) {
      return make_error(std::string(kIdnaError));
    }
  }
  if (result.empty()) {
    return make_error(std::string(kIdnaError));
  }
  for (const char c : result) {
    if (is_forbidden_domain_code_point(c)) {
      return make_error("invalid domain character");
    }
  }
  return result;
}

} // namespace shell
