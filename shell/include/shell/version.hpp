// Semantic versions (semver.org 2.0.0) with the updater's ordering: semantic-versioning precedence,
// then build metadata as a last tie-break.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;     // "" when none, e.g. "rc.1"
  std::string build_metadata;  // "" when none, e.g. "5"

  // Canonical text: MAJOR.MINOR.PATCH, then "-" pre-release and "+" build metadata when present.
  std::string to_string() const;
};

// Parses exactly MAJOR.MINOR.PATCH[-PRE][+BUILD] (no leading "v", no blanks). Numbers without
// leading zeros; identifiers of [0-9A-Za-z-], numeric pre-release identifiers without leading
// zeros.
Result<Version> parse_version(std::string_view text);

// Total order: major, minor, patch; then pre-release precedence (none ranks above any); then build
// metadata (none ranks below any; digit-only identifiers below others; equal numeric values with
// more leading zeros rank higher; ASCII order otherwise; a longer list above its prefix).
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace shell
