/*
 * Checks download_refusal, which decides whether a download may start. A user gesture allows it in
 * every row. Otherwise the Referer's origin, or without a Referer the address's origin (for a
 * blob, its inner origin), must equal the site's scheme, host and port, and a written default port
 * counts as equal. The function returns nullopt to allow the download, a reason naming the other
 * origin, or a fixed reason when no origin can be found. A Referer that does not parse gives that
 * fixed reason without falling back to the address.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../../shell/core/download_starter.hpp"

namespace {

using shell::Url;
using shell::detail::download_refusal;

// counts is a null sentinel and by_other is compared by pointer at 504 and 507, so rows must use
// these constants themselves, not equal literals.
constexpr const char* counts = nullptr;
constexpr const char* by_other = "started without a click by a page of ";
constexpr const char* nobody = "started without a click, and WebKit does not say by which page";

struct StarterCase {
  const char* what;
  bool gesture;
  std::optional<std::string_view> referer;
  const char* address;
  const char* refusal;  // counts, or the reason (by_other followed by the origin)
  const char* origin = "";
};

TEST(DownloadStarter, OnlyAGestureOrThePagesOfTheSiteStartADownload) {
  const Url site = Url::parse("https://vendor.example/").value();
  // A data: address has no origin of its own, so it is allowed only with a Referer from the site
  // or with a gesture. A Referer from another origin is refused even when the blob belongs to the
  // site.
  const std::vector<StarterCase> cases = {
      {"the site's page", false, "https://vendor.example/orders?id=1",
       "https://vendor.example/a.pdf", counts},
      {"the site's origin only, as a cross-origin request sends it", false,
       "https://vendor.example/", "https://cdn.example/a.pdf", counts},
      {"another host", false, "https://other.example/page", "https://vendor.example/a.pdf",
       by_other, "https://other.example"},
      {"a subdomain of the site", false, "https://evil.vendor.example/", "https://vendor.example/",
       by_other, "https://evil.vendor.example"},
      {"the site's host over http", false, "http://vendor.example/", "https://vendor.example/a",
       by_other, "http://vendor.example"},
      {"the site's host on another port", false, "https://vendor.example:8443/",
       "https://vendor.example/a", by_other, "https://vendor.example:8443"},
      {"the site's host with its default port written out", false, "https://vendor.example:443/x",
       "https://other.example/a", counts},
      {"a blob of the site", false, std::nullopt, "blob:https://vendor.example/0b1c-2d3e", counts},
      {"a blob of another origin", false, std::nullopt, "blob:https://other.example/0b1c-2d3e",
       by_other, "https://other.example"},
      {"the Referer goes before a blob's origin", false, "https://other.example/",
       "blob:https://vendor.example/0b1c", by_other, "https://other.example"},
      {"no Referer: a file of the site", false, std::nullopt, "https://vendor.example/a.zip",
       counts},
      {"no Referer: a file of another origin", false, std::nullopt, "https://other.example/a.exe",
       by_other, "https://other.example"},
      {"a data: address", false, std::nullopt, "data:application/octet-stream,MZ", nobody},
      {"a data: address from the site's page", false, "https://vendor.example/",
       "data:text/plain,x", counts},
      {"a Referer that is no address", false, "not an address", "https://vendor.example/a", nobody},
      {"a blob with no origin", false, std::nullopt, "blob:null/0b1c", nobody},
      {"a gesture in a page of another origin", true, "https://other.example/",
       "https://other.example/a.exe", counts},
      {"a gesture on a data: address", true, std::nullopt, "data:text/plain,x", counts},
  };
  for (const auto& c : cases) {
    auto refusal = download_refusal(c.gesture, c.referer, c.address, site);
    if (c.refusal == counts) {
      EXPECT_EQ(refusal, std::nullopt) << c.what;
    } else {
      std::string expected = c.refusal == by_other ? std::string(by_other) + c.origin : c.refusal;
      EXPECT_EQ(refusal, std::optional<std::string>(expected)) << c.what;
    }
  }
}

}  // namespace
