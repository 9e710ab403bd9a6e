/*
 * Parses and orders semantic versions of the form major.minor.patch, with an optional "-"
 * pre-release and "+" build metadata section. parse_version runs a VersionReader, which moves one
 * position forward through numbers, dots and identifier lists and returns the first error it
 * meets, or else the filled Version. compare_versions orders by the three numbers first. A version
 * without a pre-release then ranks above one with it. Pre-release and build identifier lists are
 * compared last, so versions that differ only in build metadata still order strictly. to_string
 * rebuilds the text from the fields.
 */
#include "shell/version.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace shell {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

// Control bytes and bytes from 0x7f upward are named by two hex digits, for example a tab becomes
// "byte 0x09". Printable ASCII is quoted instead, so error messages stay readable whatever the
// input holds.
std::string describe_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte >= 0x7f) {
    static constexpr char hex[] = "0123456789abcdef";
    return std::string("byte 0x") + hex[byte >> 4] + hex[byte & 0xf];
  }
  return std::string("character '") + c + "'";
}

class VersionReader {
 public:
  explicit VersionReader(std::string_view text) : text_(text) {}

  // The order is fixed: number, dot, number, dot, number, then an optional '-' section, then an
  // optional '+' section. Anything left after that is an error, and empty text gets a message of
  // its own.
  Result<Version> read() {
    Version version;
    if (text_.empty()) {
      return make_error("empty string, expected a semantic version");
    }
    if (auto error = read_number("major", version.major)) {
      return std::move(*error);
    }
    if (auto error = expect_dot("major")) {
      return std::move(*error);
    }
    if (auto error = read_number("minor", version.minor)) {
      return std::move(*error);
    }
    if (auto error = expect_dot("minor")) {
      return std::move(*error);
    }
    if (auto error = read_number("patch", version.patch)) {
      return std::move(*error);
    }
    if (at_end()) {
      return version;
    }
    // A character after patch that is neither '-' nor '+' falls through to the end check, so
    // "1.2.3x" reports "unexpected character 'x' after patch version number".
    if (text_[pos_] == '-') {
      ++pos_;
      if (auto error = read_identifiers("pre-release", true, version.pre_release)) {
        return std::move(*error);
      }
    }
    // Build metadata may follow a pre-release or come straight after patch, as in "1.2.3+b5".
    if (!at_end() && text_[pos_] == '+') {
      ++pos_;
      if (auto error = read_identifiers("build metadata", false, version.build_metadata)) {
        return std::move(*error);
      }
    }
    if (!at_end()) {
      return make_error("unexpected " + describe_char(text_[pos_]) + " after " +
                        (version.build_metadata.empty() && version.pre_release.empty()
                             ? std::string("patch version number")
                             : std::string("version")));
    }
    return version;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }

  // At least one digit is required. The leading-zero rule is checked after the whole run is read,
  // so "0" is accepted and "01" is rejected.
  std::optional<Error> read_number(const char* part, std::uint64_t& out) {
    const std::string what = std::string(part) + " version number";
    if (at_end()) {
      return make_error("unexpected end of input while parsing " + what);
    }
    if (!is_digit(text_[pos_])) {
      return make_error("unexpected " + describe_char(text_[pos_]) + " while parsing " + what);
    }
    const std::size_t start = pos_;
    std::uint64_t value = 0;
    while (!at_end() && is_digit(text_[pos_])) {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // The test guarantees value * 10 + digit stays at or below the maximum. Starting from value
      // 1844674407370955161, digit 5 gives exactly 18446744073709551615, while digit 6 fails
      // because (max - 6) / 10 is 1844674407370955160, which is less than value.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        return make_error("value of " + what + " exceeds the largest 64-bit number");
      }
      value = value * 10 + digit;
      ++pos_;
    }
    if (pos_ - start > 1 && text_[start] == '0') {
      return make_error("invalid leading zero in " + what);
    }
    out = value;
    return std::nullopt;
  }

  std::optional<Error> expect_dot(const char* after) {
    if (at_end()) {
      return make_error(std::string("unexpected end of input after ") + after +
                        " version number, expected '.'");
    }
    if (text_[pos_] != '.') {
      return make_error("unexpected " + describe_char(text_[pos_]) + " after " + after +
                        " version number, expected '.'");
    }
    ++pos_;
    return std::nullopt;
  }

  // Identifiers run to the end, or (for a pre-release) up to "+".
  std::optional<Error> read_identifiers(const char* part, bool numeric_without_leading_zero,
                                        std::string& out) {
    // start marks the whole section, which is stored verbatim; segment marks the identifier being
    // read. For a pre-release the loop also stops at '+' and leaves pos_ on it, so read can
    // consume it. For build metadata, '+' is not an identifier character and is reported as
    // unexpected.
    const std::size_t start = pos_;
    std::size_t segment = pos_;
    while (true) {
      if (at_end() || text_[pos_] == '.' || (numeric_without_leading_zero && text_[pos_] == '+')) {
        const std::string_view identifier = text_.substr(segment, pos_ - segment);
        // Rejects "1.0.0-a..b", "1.0.0-a." and a bare "1.0.0-".
        if (identifier.empty()) {
          return make_error(std::string("empty identifier segment in ") + part);
        }
        // Only all-digit identifiers are held to the leading-zero rule, so "-01" fails while "-0a"
        // passes.
        if (numeric_without_leading_zero && identifier.size() > 1 && identifier[0] == '0' &&
            all_digits(identifier)) {
          return make_error(std::string("invalid leading zero in ") + part + " identifier");
        }
        if (at_end() || text_[pos_] != '.') {
          break;
        }
        ++pos_;
        segment = pos_;
        continue;
      }
      if (!is_identifier_char(text_[pos_])) {
        return make_error("unexpected " + describe_char(text_[pos_]) + " in " + part);
      }
      ++pos_;
    }
    out = std::string(text_.substr(start, pos_ - start));
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Empty text yields no parts, so an absent section compares as an empty list. Otherwise "a.b.c"
// becomes {"a", "b", "c"}; at the last part npos is passed as a length, meaning "to the end".
std::vector<std::string_view> split_identifiers(std::string_view text) {
  std::vector<std::string_view> parts;
  if (text.empty()) {
    return parts;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  return parts;
}

// Compares digit strings of any length by numeric value.
std::strong_ordering compare_numeric_value(std::string_view a, std::string_view b) {
  // Leading zeros are stripped, and an all-zero string becomes empty. After that, more digits
  // means a larger value, and equal lengths compare bytewise. For example, "007" against "10"
  // becomes "7" against "10" and ranks lower. This works for numbers too long for 64 bits.
  const auto strip = [](std::string_view s) {
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : s.substr(first);
  };
  const std::string_view x = strip(a);
  const std::string_view y = strip(b);
  if (x.size() != y.size()) {
    return x.size() <=> y.size();
  }
  return x.compare(y) <=> 0;
}

// Numeric identifiers rank below alphanumeric ones ("11" < "a"). Two numerics compare by value
// ("2" < "11"), and two alphanumerics compare by byte order ("alpha" < "beta").
std::strong_ordering compare_pre_release_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    return compare_numeric_value(a, b);
  }
  if (a_numeric != b_numeric) {
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_build_identifier(std::string_view a, std::string_view b) {
  if (auto order = compare_pre_release_identifier(a, b); std::is_neq(order)) {
    return order;
  }
  // Equal so far means the same text or digits of the same value: the longer text has more
  // leading zeros and ranks higher.
  return a.size() <=> b.size();
}

// The first unequal pair decides. When one list is a prefix of the other, the longer one ranks
// higher, so "alpha" < "alpha.1".
template <class CompareIdentifier>
std::strong_ordering compare_identifier_lists(std::string_view a, std::string_view b,
                                              CompareIdentifier compare_identifier) {
  const auto left = split_identifiers(a);
  const auto right = split_identifiers(b);
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifier(left[i], right[i]); std::is_neq(order)) {
      return order;
    }
  }
  return left.size() <=> right.size();
}

}  // namespace

// Separators are added only for non-empty sections. Since parsing keeps identifiers verbatim and
// numbers carry no leading zeros, a parsed version prints back as its input text.
std::string Version::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) {
    text += "-" + pre_release;
  }
  if (!build_metadata.empty()) {
    text += "+" + build_metadata;
  }
  return text;
}

Result<Version> parse_version(std::string_view text) { return VersionReader(text).read(); }

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto order = a.major <=> b.major; std::is_neq(order)) {
    return order;
  }
  if (auto order = a.minor <=> b.minor; std::is_neq(order)) {
    return order;
  }
  if (auto order = a.patch <=> b.patch; std::is_neq(order)) {
    return order;
  }

  // A release ranks above its pre-releases, so 1.0.0 > 1.0.0-rc.1.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto order =
          compare_identifier_lists(a.pre_release, b.pre_release, compare_pre_release_identifier);
      std::is_neq(order)) {
    return order;
  }

  // No build metadata is an empty list, which ranks below any other.
  return compare_identifier_lists(a.build_metadata, b.build_metadata, compare_build_identifier);
}

}  // namespace shell
