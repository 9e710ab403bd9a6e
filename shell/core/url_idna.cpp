#include <unicode/uidna.h>

#include <string>
#include <string_view>

#include "shell/url.hpp"
#include "url_encoding.hpp"
#include "url_host.hpp"

// "Domain to ASCII" with the URL Standard's options: UTS #46 non-transitional processing with
// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off, CheckBidi and CheckJoiners on.
//
// ICU's UTS #46 implementation is the one WebKit uses for the same step, and it is used the way
// WebKit uses it, so that a host parsed here is the host the web engine loads. ICU always checks
// hyphens and DNS lengths and reports them as errors of their own; those errors are set aside.
// Like the engine, this does not add UTS #46's rule for CheckHyphens off that no label may begin
// with "xn--" once decoded: an address the engine loads must parse here.
namespace shell {
namespace {

using url_detail::ascii_lowercase;

constexpr std::string_view kIdnaError = "invalid international domain name";

// The errors of checks that the URL Standard switches off.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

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

bool has_ace_label(std::string_view domain) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = domain.find('.', start);
    if (starts_with_ace_prefix(domain.substr(start, dot - start))) {
      return true;
    }
    if (dot == std::string_view::npos) {
      return false;
    }
    start = dot + 1;
  }
}

const UIDNA* url_standard_idna() {
  // Opened once and never closed: ICU's UTS #46 objects are immutable and safe to share between
  // threads.
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return idna;
}

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = url_standard_idna();
  if (!idna || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) {
    return std::nullopt;
  }
  std::string out(domain.size() * 4 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) {
      return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// The forbidden host code points, C0 controls, "%" and U+007F.
bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x1F || byte == 0x7F || c == '%' || url_detail::is_forbidden_host_code_point(c);
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  const std::string text = url_detail::utf8_sanitize(domain);
  std::string result;
  if (is_ascii(text) && !has_ace_label(text)) {
    // What UTS #46 processing gives for such input with these options.
    result = ascii_lowercase(text);
  } else {
    auto ascii = uts46_to_ascii(text);
    if (!ascii) {
      return make_error(std::string(kIdnaError));
    }
    result = std::move(*ascii);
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

}  // namespace shell
