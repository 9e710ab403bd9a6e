/*
 * Covers glob matching, page origin classification, grant lookup, detection of the application
 * manifest and the opener URL scope. classify_page_origin compares a page address with the start
 * address, and its PageOrigin goes to find_matching_grants together with the command key and the
 * window and web view labels. Lookups run against the program's tables from
 * build_app_permission_tables or against handmade tables built through build_permission_tables in
 * mixed_tables.
 */
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "configuration/granted_commands.hpp"
#include "shell/url.hpp"

namespace {

// One pattern, one text and whether the whole text must match.
struct GlobCase {
  std::string_view pattern;
  std::string_view text;
  bool matches;
};

TEST(GlobPattern, MatchesWholeTextCaseSensitively) {
  const GlobCase cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"main", "xmain", false},
      {"", "", true},
      {"", "a", false},
      {"a.b", "axb", false},
      {"a\\b", "a\\b", true},
      {"*", "", true},
      {"*", "a/b/c", true},
      {"**", "a/b", true},
      {"https://*", "https://vendor.example.com/a/b?c#d", true},
      {"https://*", "http://vendor.example.com/", false},
      {"https://*", "xhttps://a", false},
      {"*.example.com", "shop.example.com", true},
      {"*.example.com", ".example.com", true},
      {"*.example.com", "example.com", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "abcb", false},
      {"a*a*a", "aaaa", true},
      {"a*a*a", "aa", false},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"?", "\xC3\xA9", true},
      {"??", "\xC3\xA9", false},
      {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
      {"[abc]x", "bx", true},
      {"[abc]x", "dx", false},
      {"[a-c]", "c", true},
      {"[a-c]", "C", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "a", false},
      {"[!a-c]", "", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[a-]", "-", true},
      {"[*?]", "*", true},
      {"[*?]", "x", false},
      {"[/]", "/", true},
  };
  for (const GlobCase& c : cases) {
    auto pattern = shell::GlobPattern::compile(c.pattern);
    // ASSERT stops the test at the first pattern that fails to compile, instead of calling matches
    // on an error result.
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error().message;
    EXPECT_EQ(pattern->matches(c.text), c.matches) << c.pattern << " vs \"" << c.text << "\"";
    EXPECT_EQ(shell::label_matches_pattern(*pattern, c.text), c.matches) << c.pattern;
  }
}

// Positions are zero-based indexes into the pattern: "main[" reports 4. "[]" is unclosed because a
// ']' right after '[' is a literal member. "x[z-a]" is reported at index 3, the hyphen of the
// range.
TEST(GlobPattern, RejectsMalformedPatternsWithPosition) {
  const struct {
    std::string_view pattern;
    std::string_view message_part;
  } cases[] = {
      {"[abc", "position 0: unclosed character class"},
      {"main[", "position 4: unclosed character class"},
      {"[!", "position 0: unclosed character class"},
      {"[]", "position 0: unclosed character class"},
      {"x[z-a]", "position 3: reversed range"},
  };
  for (const auto& c : cases) {
    auto pattern = shell::compile_window_pattern(c.pattern);
    ASSERT_FALSE(pattern.ok()) << c.pattern;
    EXPECT_NE(pattern.error().message.find(c.message_part), std::string::npos)
        << c.pattern << ": " << pattern.error().message;
  }
}

// A parse failure is recorded and a default Url is returned, so the loop can go on to later cases.
shell::Url parse_url(std::string_view text) {
  auto url = shell::Url::parse(text);
  EXPECT_TRUE(url.ok()) << text;
  return url.ok() ? url.value() : shell::Url();
}

constexpr std::string_view start_address = "https://vendor.example.com/";

// A page is local only when its scheme, host and port match the start address. The host is
// compared without regard to case, and an explicit 443 equals the default https port. Path, query
// and fragment are ignored, and userinfo or a longer host that merely contains the start host is
// not local.
TEST(PageOrigin, LocalOnlyForTheStartAddressSchemeHostAndPort) {
  const struct {
    std::string_view page;
    bool local;
  } cases[] = {
      {"https://vendor.example.com/", true},
      {"https://vendor.example.com/orders/7?tab=items#top", true},
      {"https://vendor.example.com:443/", true},
      {"https://VENDOR.example.com/", true},
      {"https://other.example.com/", false},
      {"https://vendor.example.com:8443/", false},
      {"http://vendor.example.com/", false},
      {"wss://vendor.example.com/", false},
      {"https://vendor.example.com.attacker.test/", false},
      {"https://attacker.test/https://vendor.example.com/", false},
      {"https://vendor.example.com@attacker.test/", false},
      {"about:blank", false},
      {"file:///vendor.example.com/", false},
  };
  const shell::Url start = parse_url(start_address);
  for (const auto& c : cases) {
    const shell::PageOrigin origin = shell::classify_page_origin(parse_url(c.page), start);
    EXPECT_EQ(origin.local, c.local) << c.page;
    // The address is kept for non-local pages as well, including about:blank and file addresses.
    ASSERT_TRUE(origin.address.has_value()) << c.page;
  }
}

// The program's grant ignores the web view label ("another" still matches) but requires a local
// page and window exactly "main". Command keys match exactly, so case changes and a trailing space
// fail, as do commands outside the three default sets. A successful lookup returns exactly one
// grant.
TEST(FindMatchingGrants, ProgramGrantCoversLocalPagesOfWindowMainOnly) {
  const struct {
    std::string_view page;
    std::string_view window;
    std::string_view webview;
    std::string_view command;
    bool granted;
  } cases[] = {
      {"https://vendor.example.com/", "main", "main", "plugin:event|listen", true},
      {"https://vendor.example.com/a/b", "main", "main", "plugin:event|unlisten", true},
      {"https://vendor.example.com/", "main", "main", "plugin:opener|open_url", true},
      {"https://vendor.example.com/", "main", "another", "plugin:window|title", true},
      {"https://other.example.com/", "main", "main", "plugin:event|listen", false},
      {"https://vendor.example.com:8443/", "main", "main", "plugin:event|listen", false},
      {"http://vendor.example.com/", "main", "main", "plugin:event|listen", false},
      {"https://vendor.example.com.attacker.test/", "main", "main", "plugin:event|listen", false},
      {"https://vendor.example.com/", "Main", "main", "plugin:event|listen", false},
      {"https://vendor.example.com/", "main2", "main", "plugin:event|listen", false},
      {"https://vendor.example.com/", "", "main", "plugin:event|listen", false},
      {"https://vendor.example.com/", "main", "main", "plugin:Event|listen", false},
      {"https://vendor.example.com/", "main", "main", "plugin:event|Listen", false},
      {"https://vendor.example.com/", "main", "main", "plugin:event|listen ", false},
      {"https://vendor.example.com/", "main", "main", "plugin:opener|open_path", false},
      {"https://vendor.example.com/", "main", "main", "plugin:window|close", false},
      {"https://vendor.example.com/", "main", "main", "plugin:window|set_title", false},
      {"https://vendor.example.com/", "main", "main", "jsReady", false},
  };
  const shell::PermissionTables tables = build_app_permission_tables();
  const shell::Url start = parse_url(start_address);
  for (const auto& c : cases) {
    const auto grants =
        shell::find_matching_grants(tables, c.command, c.window, c.webview,
                                    shell::classify_page_origin(parse_url(c.page), start));
    EXPECT_EQ(grants.has_value(), c.granted)
        << c.command << " from " << c.page << " in " << c.window << "/" << c.webview;
    if (grants) {
      EXPECT_EQ(grants->size(), 1U) << c.command;
    }
  }
}

// Every granted key is tried from a local page under "main" and under four near-miss window
// labels, which must all be refused.
TEST(FindMatchingGrants, EveryGrantedCommandIsRefusedOutsideWindowMain) {
  const shell::PermissionTables tables = build_app_permission_tables();
  const shell::PageOrigin local{true, parse_url(start_address)};
  for (const auto& [key, grants] : tables.granted_commands()) {
    EXPECT_TRUE(shell::find_matching_grants(tables, key, "main", "main", local)) << key;
    for (std::string_view window : {"Main", "main2", "mai", ""}) {
      EXPECT_FALSE(shell::find_matching_grants(tables, key, window, "main", local))
          << key << " in " << window;
    }
  }
}

// A compile failure is recorded as a test failure.
shell::GlobPattern glob(std::string_view text) {
  auto pattern = shell::GlobPattern::compile(text);
  EXPECT_TRUE(pattern.ok()) << text;
  return pattern.value();
}

// A table with the shapes the program's grant does not use: a remote grant, a web-view pattern,
// and a key that is both granted and refused.
shell::PermissionTables mixed_tables() {
  shell::CommandGrant remote;
  remote.origin.kind = shell::GrantOrigin::Kind::Remote;
  remote.origin.url_pattern = glob("https://partner.example.org/*");
  remote.window_patterns.push_back(glob("main"));

  // A remote grant without a URL pattern: the test expects it never to match, even with window
  // "*".
  shell::CommandGrant remote_without_pattern;
  remote_without_pattern.origin.kind = shell::GrantOrigin::Kind::Remote;
  remote_without_pattern.window_patterns.push_back(glob("*"));

  // Origin is left as constructed. Cases below show this grant matches when either the web view
  // matches "panel-*" or the window matches "main", but only for local pages.
  shell::CommandGrant panel;
  panel.webview_patterns.push_back(glob("panel-*"));
  panel.window_patterns.push_back(glob("main"));

  shell::CommandGrant local_main;
  local_main.window_patterns.push_back(glob("main"));

  shell::CommandGrantTable granted;
  granted["plugin:demo|remote"] = {remote};
  granted["plugin:demo|unpatterned"] = {remote_without_pattern};
  granted["plugin:demo|panel"] = {panel};
  // Two grants for one key, so a local page matches local_main and a page matching the partner
  // pattern matches remote, one at a time.
  granted["plugin:demo|both"] = {local_main, remote};
  granted["plugin:demo|refused"] = {local_main};
  shell::CommandGrantTable refused;
  // The same key in the refused table overrides its grant, so the lookup returns nothing.
  refused["plugin:demo|refused"] = {local_main};
  // Arguments are manifests, granted, refused, then two empty tables.
  return shell::build_permission_tables({}, std::move(granted), std::move(refused), {}, {});
}

// `matching` counts the grants returned; 0 stands for an empty result.
TEST(FindMatchingGrants, OriginLabelsAndRefusalsOfOtherGrantShapes) {
  const struct {
    std::string_view page;
    std::string_view window;
    std::string_view webview;
    std::string_view command;
    std::size_t matching;  // 0: refused
  } cases[] = {
      {"https://partner.example.org/p", "main", "main", "plugin:demo|remote", 1},
      {"https://partner.example.org/p", "other", "main", "plugin:demo|remote", 0},
      {"https://partner.example.org.attacker.test/", "main", "main", "plugin:demo|remote", 0},
      {"https://vendor.example.com/", "main", "main", "plugin:demo|remote", 0},
      {"https://partner.example.org/p", "main", "main", "plugin:demo|unpatterned", 0},
      {"https://vendor.example.com/", "other", "panel-1", "plugin:demo|panel", 1},
      {"https://vendor.example.com/", "main", "other", "plugin:demo|panel", 1},
      {"https://vendor.example.com/", "other", "other", "plugin:demo|panel", 0},
      {"https://partner.example.org/", "other", "panel-1", "plugin:demo|panel", 0},
      {"https://vendor.example.com/", "main", "main", "plugin:demo|both", 1},
      {"https://partner.example.org/", "main", "main", "plugin:demo|both", 1},
      {"https://vendor.example.com/", "main", "main", "plugin:demo|refused", 0},
  };
  const shell::PermissionTables tables = mixed_tables();
  const shell::Url start = parse_url(start_address);
  for (const auto& c : cases) {
    const auto grants =
        shell::find_matching_grants(tables, c.command, c.window, c.webview,
                                    shell::classify_page_origin(parse_url(c.page), start));
    EXPECT_EQ(grants ? grants->size() : 0U, c.matching)
        << c.command << " from " << c.page << " in " << c.window << "/" << c.webview;
  }
}

// Only the presence of the key matters; an empty manifest under application_manifest_key counts.
TEST(ApplicationManifest, AbsentFromTheProgramTablesPresentWhenKeyed) {
  EXPECT_FALSE(shell::has_application_manifest(build_app_permission_tables()));
  shell::ManifestTable with_app;
  with_app[std::string(shell::application_manifest_key)] = {};
  EXPECT_TRUE(shell::has_application_manifest(
      shell::build_permission_tables(std::move(with_app), {}, {}, {}, {})));
}

TEST(OpenerScope, OpensOnlyTheFourAddressKinds) {
  const struct {
    std::string_view url;
    bool allowed;
  } cases[] = {
      {"https://vendor.example.com/download/setup.exe", true},
      {"http://example.com/", true},
      {"mailto:sales@example.com", true},
      {"tel:+49301234567", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"smb://x", false},
      {"ftp://example.com/", false},
      {"https:example.com", false},
      {"HTTPS://example.com/", false},
      {"data:text/html,x", false},
      {"", false},
  };
  const shell::PermissionTables tables = build_app_permission_tables();
  const shell::ScopeLists& scope = tables.plugin_scopes().at("opener");
  for (const auto& c : cases) {
    EXPECT_EQ(shell::url_allowed_by_scope(scope, c.url), c.allowed) << c.url;
  }
}

// A matching denied entry wins over the allow list. A denied URL pattern that fails to compile
// refuses every address, while a denied entry without a "url" key is ignored. Allowed entries with
// a broken pattern, no "url" key or a non-string url allow nothing, and an empty allow list
// refuses everything.
TEST(OpenerScope, DeniedEntriesWinAndUnusableEntriesFailClosed) {
  using shell::Json;
  const struct {
    std::vector<Json> allowed;
    std::vector<Json> denied;
    std::string_view url;
    bool expected;
  } cases[] = {
      {{Json{{"url", "https://*"}}},
       {Json{{"url", "https://evil.test/*"}}},
       "https://good.test/",
       true},
      {{Json{{"url", "https://*"}}},
       {Json{{"url", "https://evil.test/*"}}},
       "https://evil.test/x",
       false},
      {{Json{{"url", "https://*"}}}, {Json{{"url", "[broken"}}}, "https://good.test/", false},
      {{Json{{"url", "https://*"}}}, {Json{{"path", "*"}}}, "https://good.test/", true},
      {{Json{{"url", "[broken"}}, Json{{"path", "*"}}, Json{{"url", 7}}}, {}, "[broken", false},
      {{}, {}, "https://good.test/", false},
  };
  for (const auto& c : cases) {
    const shell::ScopeLists scope{c.allowed, c.denied};
    EXPECT_EQ(shell::url_allowed_by_scope(scope, c.url), c.expected) << c.url;
  }
}

}  // namespace
