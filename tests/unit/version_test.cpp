/*
 * Tests shell::parse_version and shell::compare_versions with three tables of cases. The first
 * checks how pairs of versions order, in both directions. The second checks the parsed fields of
 * valid input and that to_string gives back the input text exactly. The third checks the exact
 * error message for each malformed input. The helpers turn a failed parse into a test failure and
 * an ordering into a name, so a mismatch prints readable text.
 */
#include <gtest/gtest.h>

#include <compare>
#include <string>
#include <vector>

#include "shell/version.hpp"

namespace {

// Records a nonfatal failure with the parser's message and returns a default Version when parsing
// fails. The comparison loop then keeps going and reports every bad row instead of stopping at the
// first one. error() is only read when ok() is false.
shell::Version parsed(const std::string& text) {
  auto version = shell::parse_version(text);
  EXPECT_TRUE(version.ok()) << text << ": " << (version.ok() ? "" : version.error().message);
  return version.ok() ? *version : shell::Version{};
}

// Turns an ordering into text so that EXPECT_STREQ prints readable names on a mismatch. Any value
// that is neither less nor greater is reported as "equal".
const char* name_of(std::strong_ordering order) {
  if (order == std::strong_ordering::less) {
    return "less";
  }
  if (order == std::strong_ordering::greater) {
    return "greater";
  }
  return "equal";
}

// Swaps less and greater and leaves equal as it is, giving the result expected when the two sides
// are exchanged. For example, ("1.0.0", "1.0.1") is less, so ("1.0.1", "1.0.0") must be greater.
std::strong_ordering reversed(std::strong_ordering order) {
  if (std::is_lt(order)) {
    return std::strong_ordering::greater;
  }
  if (std::is_gt(order)) {
    return std::strong_ordering::less;
  }
  return order;
}

// One row of the ordering table: two version texts and the result expected from comparing left
// with right.
struct OrderCase {
  const char* left;
  const char* right;
  std::strong_ordering expected;
};

TEST(Version, OrdersByNumbersThenPreReleaseThenBuildMetadata) {
  const auto less = std::strong_ordering::less;
  const auto equal = std::strong_ordering::equal;
  const std::vector<OrderCase> cases = {
      {"1.0.1", "1.0.1", equal},
      {"1.0.0", "1.0.1", less},
      {"1.9.9", "2.0.0", less},
      {"1.2.3", "1.10.0", less},
      {"1.0.10", "1.0.9", std::strong_ordering::greater},
      // Pre-release precedence, the chain from the semantic-versioning rules.
      {"1.0.0-alpha", "1.0.0-alpha.1", less},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", less},
      {"1.0.0-alpha.beta", "1.0.0-beta", less},
      {"1.0.0-beta", "1.0.0-beta.2", less},
      {"1.0.0-beta.2", "1.0.0-beta.11", less},
      {"1.0.0-beta.11", "1.0.0-rc.1", less},
      {"1.0.0-rc.1", "1.0.0", less},
      {"1.0.1-rc.1", "1.0.1", less},
      {"1.0.1", "1.0.2-rc.1", less},
      {"1.0.0-99", "1.0.0-a", less},    // numeric below alphanumeric
      {"1.0.0-B", "1.0.0-a", less},     // ASCII order
      {"1.0.0-a-b", "1.0.0-a0", less},  // '-' sorts before '0'
      {"1.0.0-18446744073709551615", "1.0.0-18446744073709551616", less},  // beyond 64 bits
      // Build metadata only breaks ties left after the above.
      {"1.0.1", "1.0.1+5", less},
      {"1.0.1+5", "1.0.1+5", equal},
      {"1.0.1+5", "1.0.1+10", less},  // numeric value, not text
      {"1.0.1+5", "1.0.1+05", less},  // same value: more leading zeros rank higher
      {"1.0.1+05", "1.0.1+005", less},
      {"1.0.1+0", "1.0.1+00", less},
      {"1.0.1+05", "1.0.1+6", less},   // value before leading zeros
      {"1.0.1+999", "1.0.1+a", less},  // digits only below any other identifier
      {"1.0.1+123", "1.0.1+12a", less},
      {"1.0.1+0a", "1.0.1+a", less},  // both alphanumeric: ASCII order
      {"1.0.1+z", "1.0.1+za", less},
      {"1.0.1+a", "1.0.1+a.0", less},  // a longer list above its prefix
      {"1.0.1+a.5", "1.0.1+a.05", less},
      {"1.0.1-rc.1+zzz", "1.0.1", less},  // pre-release decides before build metadata
      {"1.0.1+99", "1.0.2", less},
      {"1.0.1-rc.1+1", "1.0.1-rc.1+2", less},
  };
  // Checks each row both ways, so a comparison that is not antisymmetric fails. For example,
  // {"1.0.0-99", "1.0.0-a", less} also requires comparing "1.0.0-a" with "1.0.0-99" to give
  // greater.
  for (const auto& c : cases) {
    const shell::Version left = parsed(c.left);
    const shell::Version right = parsed(c.right);
    EXPECT_STREQ(name_of(shell::compare_versions(left, right)), name_of(c.expected))
        << c.left << " vs " << c.right;
    EXPECT_STREQ(name_of(shell::compare_versions(right, left)), name_of(reversed(c.expected)))
        << c.right << " vs " << c.left;
  }
}

// The parts a successful parse must produce. Rows without a pre-release or build metadata expect
// that field to be an empty string.
struct ParseCase {
  const char* text;
  std::uint64_t major, minor, patch;
  const char* pre_release;
  const char* build_metadata;
};

TEST(Version, ParsesPartsAndWritesCanonicalText) {
  const std::vector<ParseCase> cases = {
      {"1.0.1", 1, 0, 1, "", ""},
      {"0.0.0", 0, 0, 0, "", ""},
      {"10.20.30-rc.1+build.05", 10, 20, 30, "rc.1", "build.05"},
      {"1.0.1+5", 1, 0, 1, "", "5"},
      {"1.0.0-0", 1, 0, 0, "0", ""},
      {"1.0.0-0a.--", 1, 0, 0, "0a.--", ""},  // leading zero allowed in an alphanumeric one
      {"1.0.0+007", 1, 0, 0, "", "007"},      // and in build metadata
      {"1.0.0-x-y+z-", 1, 0, 0, "x-y", "z-"},
      {"18446744073709551615.0.0", 18446744073709551615u, 0, 0, "", ""},
  };
  // ASSERT_TRUE ends the test at the first failed parse, because the lines after it dereference
  // version. The to_string check requires every accepted text, including leading zeros in build
  // metadata such as "007", to print back unchanged.
  for (const auto& c : cases) {
    auto version = shell::parse_version(c.text);
    ASSERT_TRUE(version.ok()) << c.text << ": " << version.error().message;
    EXPECT_EQ(version->major, c.major) << c.text;
    EXPECT_EQ(version->minor, c.minor) << c.text;
    EXPECT_EQ(version->patch, c.patch) << c.text;
    EXPECT_EQ(version->pre_release, c.pre_release) << c.text;
    EXPECT_EQ(version->build_metadata, c.build_metadata) << c.text;
    EXPECT_EQ(version->to_string(), c.text);
  }
}

// Input that must be rejected, paired with the exact error message expected for it.
struct FailureCase {
  const char* text;
  const char* message;
};

TEST(Version, RejectsAnythingButThreeNumbersWithOptionalParts) {
  const std::vector<FailureCase> cases = {
      {"", "empty string, expected a semantic version"},
      {"1", "unexpected end of input after major version number, expected '.'"},
      {"1.0", "unexpected end of input after minor version number, expected '.'"},
      {"1.0.", "unexpected end of input while parsing patch version number"},
      {"1.0.0.0", "unexpected character '.' after patch version number"},
      {"V1.0.2", "unexpected character 'V' while parsing major version number"},
      {"v1.0.2", "unexpected character 'v' while parsing major version number"},
      {" 1.0.0", "unexpected character ' ' while parsing major version number"},
      {"1.0.0 ", "unexpected character ' ' after patch version number"},
      {"01.0.0", "invalid leading zero in major version number"},
      {"1.00.0", "invalid leading zero in minor version number"},
      {"1.0.01", "invalid leading zero in patch version number"},
      {"1.x.0", "unexpected character 'x' while parsing minor version number"},
      {"1.0.0-", "empty identifier segment in pre-release"},
      {"1.0.0-a..b", "empty identifier segment in pre-release"},
      {"1.0.0-01", "invalid leading zero in pre-release identifier"},
      {"1.0.0-a_b", "unexpected character '_' in pre-release"},
      {"1.0.0+", "empty identifier segment in build metadata"},
      {"1.0.0+a.", "empty identifier segment in build metadata"},
      {"1.0.0+a+b", "unexpected character '+' in build metadata"},
      {"1.0.0-\xc3\xa9", "unexpected byte 0xc3 in pre-release"},
      {"18446744073709551616.0.0",
       "value of major version number exceeds the largest 64-bit number"},
  };
  // ASSERT_FALSE ends the test before error() is read on a result that unexpectedly succeeded.
  // Each message is compared in full, so rewording any parser message makes this test fail.
  for (const auto& c : cases) {
    auto version = shell::parse_version(c.text);
    ASSERT_FALSE(version.ok()) << '"' << c.text << '"';
    EXPECT_EQ(version.error().message, c.message) << '"' << c.text << '"';
  }
}

}  // namespace
