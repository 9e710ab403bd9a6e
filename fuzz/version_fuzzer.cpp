// The version parser and the updater's ordering. The input holds up to three version texts
// separated by NUL bytes (one text is compared with itself). The ordering decides whether an
// update is offered, so it must be a total order that tells apart exactly the distinct texts.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "shell/version.hpp"

namespace {

std::strong_ordering reversed(std::strong_ordering order) {
  if (order == std::strong_ordering::less) return std::strong_ordering::greater;
  if (order == std::strong_ordering::greater) return std::strong_ordering::less;
  return order;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<shell::Version> versions;
  for (int part = 0; part < 3; ++part) {
    auto nul = text.find('\0');
    std::string_view piece = text.substr(0, nul);
    auto parsed = shell::parse_version(piece);
    if (parsed) {
      // Parsing is exact (no leading zeros in numbers, no blanks), so the canonical text is the
      // input itself.
      fuzz::require(parsed->to_string() == piece, "the canonical text is the parsed text",
                    std::string(piece) + " -> " + parsed->to_string());
      versions.push_back(std::move(parsed.value()));
    }
    if (nul == std::string_view::npos) break;
    text.remove_prefix(nul + 1);
  }
  if (versions.size() == 1) versions.push_back(versions.front());

  for (const auto& a : versions) {
    fuzz::require(shell::compare_versions(a, a) == std::strong_ordering::equal,
                  "a version equals itself", a.to_string());
    for (const auto& b : versions) {
      auto ab = shell::compare_versions(a, b);
      auto ba = shell::compare_versions(b, a);
      std::string pair = a.to_string() + " vs " + b.to_string();
      fuzz::require(ab == reversed(ba), "the ordering is antisymmetric", pair);
      fuzz::require((ab == std::strong_ordering::equal) == (a.to_string() == b.to_string()),
                    "equal exactly when the canonical texts are equal", pair);
      for (const auto& c : versions) {
        if (ab != std::strong_ordering::greater &&
            shell::compare_versions(b, c) != std::strong_ordering::greater) {
          fuzz::require(shell::compare_versions(a, c) != std::strong_ordering::greater,
                        "the ordering is transitive", pair + " vs " + c.to_string());
        }
      }
    }
  }
  return 0;
}
