#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/url.hpp"

namespace {

using shell::HostKind;
using shell::Url;

Url parse_ok(const std::string& input, const char* base = nullptr) {
  std::optional<Url> base_url;
  if (base) {
    auto parsed = Url::parse(base);
    EXPECT_TRUE(parsed) << base;
    if (parsed) {
      base_url = *parsed;
    }
  }
  auto url = Url::parse(input, base_url ? &*base_url : nullptr);
  EXPECT_TRUE(url) << input << ": " << (url ? "" : url.error().message);
  return url ? *url : Url();
}

TEST(Url, SerialisesInWhatwgForm) {
  struct Case {
    const char* input;
    const char* base;
    const char* href;
  };
  const Case cases[] = {
      {"https://vendor.zentrova.test/", nullptr, "https://vendor.zentrova.test/"},
      {"https://vendor.zentrova.test:8443/", nullptr, "https://vendor.zentrova.test:8443/"},
      {"HTTPS://Vendor.Zentrova.TEST/Path", nullptr, "https://vendor.zentrova.test/Path"},
      {"https://vendor.zentrova.test:443/x", nullptr, "https://vendor.zentrova.test/x"},
      {"http://vendor.zentrova.test:80", nullptr, "http://vendor.zentrova.test/"},
      {"https://vendor.zentrova.test", nullptr, "https://vendor.zentrova.test/"},
      {"  https://vendor.zentrova.test/a\tb\n ", nullptr, "https://vendor.zentrova.test/ab"},
      {"https://h/a b/\xC3\xBC/{x}?q=a b&c='\"<>#f g`", nullptr,
       "https://h/a%20b/%C3%BC/%7Bx%7D?q=a%20b&c=%27%22%3C%3E#f%20g%60"},
      {"https://h/%7e/%zz", nullptr, "https://h/%7e/%zz"},
      {"https://B\xC3\xBC"
       "cher.example/",
       nullptr, "https://xn--bcher-kva.example/"},
      {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
      {"http://[0:0:0:0:0:0:0:1]:8080/", nullptr, "http://[::1]:8080/"},
      {"file:///C|/x/../y", nullptr, "file:///C:/y"},
      {"mailto:orders@vendor.zentrova.test", nullptr, "mailto:orders@vendor.zentrova.test"},
      {"index.html", "https://vendor.zentrova.test/", "https://vendor.zentrova.test/index.html"},
      {"../b/./c", "https://h/a/x/y", "https://h/a/b/c"},
      {"/%2e%2E/z", "https://h/a/", "https://h/z"},
      {"?q", "https://h/p?x#y", "https://h/p?q"},
      {"#top", "https://h/p?x#y", "https://h/p?x#top"},
      {"//other.test/p", "https://vendor.zentrova.test/", "https://other.test/p"},
      {"https:rel", "https://h/dir/x", "https://h/dir/rel"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_ok(c.input, c.base).href(), c.href) << c.input;
  }
}

TEST(Url, RejectsInvalidInputWithItsReason) {
  struct Case {
    const char* input;
    const char* base;
    const char* error;
  };
  const Case cases[] = {
      {"index.html", nullptr, "relative URL without a base"},
      {"x", "mailto:a", "relative URL with a cannot-be-a-base base"},
      {"https://", nullptr, "empty host"},
      {"https://user@/", nullptr, "empty host"},
      {"https://h:65536/", nullptr, "invalid port number"},
      {"https://h:8o/", nullptr, "invalid port number"},
      {"https://exa mple.com/", nullptr, "invalid domain character"},
      {"https://exa%3Cmple.com/", nullptr, "invalid domain character"},
      {"http://[::1/", nullptr, "invalid IPv6 address"},
      {"http://[1:2::3::4]/", nullptr, "invalid IPv6 address"},
      {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
      {"http://vendor.0x100000000/", nullptr, "invalid IPv4 address"},
      {"https://xn--a.\xC3\x9F/", nullptr, "invalid international domain name"},
  };
  for (const Case& c : cases) {
    std::optional<Url> base;
    if (c.base) {
      base = *Url::parse(c.base);
    }
    const auto url = Url::parse(c.input, base ? &*base : nullptr);
    ASSERT_FALSE(url) << c.input << " parsed as " << url->href();
    EXPECT_EQ(url.error().message, c.error) << c.input;
  }
}

// Hosts as the web engine reads them (WebKitGTK 2.50 with ICU 72 gives the same hosts): UTS #46
// admits symbols, and the URL Standard turns off the DNS length and hyphen checks.
TEST(Url, ReadsHostsAsTheWebEngineDoes) {
  struct Case {
    const char* input;
    const char* host;  // nullptr: the address does not parse
  };
  const std::string long_label(70, 'a');
  const std::string long_unicode = "https://" + std::string(64, 'b') + "\xE2\x98\x83.test/";
  const Case cases[] = {
      {"https://\xE2\x98\x83.test/", "xn--n3h.test"},          // U+2603 snowman
      {"https://\xE2\x99\xA5.net/", "xn--g6h.net"},            // U+2665 heart suit
      {"https://a\xE2\x80\xA0--.test/", "xn--a---kp0a.test"},  // U+2020, hyphens 3-4
      {"https://-x.test/", "-x.test"},                         // leading hyphen
      {"https://x-.\xE2\x98\x83/", "x-.xn--n3h"},              // trailing hyphen
      {"https://a..b/", "a..b"},                               // empty label
      {"https://fa\xC3\x9F.de/", "xn--fa-hia.de"},             // non-transitional
      {"https://\uFF21\u3002b/", "a.b"},                       // fullwidth A, ideographic full stop
      {"https://a\u200Cb/", nullptr},                          // ZWNJ without context
      {"https://xn--a/", nullptr},                             // A-label that does not decode
      {"https://xn--1ug.example/", nullptr},                   // decodes to a lone ZWJ
      {"https://XN--N3H.test/", "xn--n3h.test"},               // a valid A-label
      {"https://a\xD7\x90/", nullptr},                         // bidi: L and R in one label
      {"https://a\xEF\xBF\xBD/", nullptr},                     // U+FFFD
      {"https://\xE2\x98\x83%2F.test/", nullptr},              // forbidden after decoding
  };
  for (const Case& c : cases) {
    const auto url = Url::parse(c.input);
    if (!c.host) {
      EXPECT_FALSE(url) << c.input << " parsed as " << (url ? url->href() : "");
      continue;
    }
    ASSERT_TRUE(url) << c.input << ": " << url.error().message;
    EXPECT_EQ(url->hostname(), c.host) << c.input;
  }
  // Labels longer than 63 bytes, ASCII or not.
  EXPECT_EQ(parse_ok("https://" + long_label + ".test/").hostname(), long_label + ".test");
  const auto unicode = Url::parse(long_unicode);
  ASSERT_TRUE(unicode) << unicode.error().message;
  EXPECT_GT(unicode->hostname().find('.'), 63u);
}

TEST(Url, ExposesComponents) {
  const Url url = parse_ok("https://buyer:pw@Vendor.test:8443/orders/list?page=2#latest");
  EXPECT_EQ(url.protocol(), "https:");
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.username(), "buyer");
  EXPECT_EQ(url.password(), "pw");
  EXPECT_EQ(url.host(), "vendor.test:8443");
  EXPECT_EQ(url.hostname(), "vendor.test");
  EXPECT_EQ(url.port(), "8443");
  EXPECT_EQ(url.port_number(), 8443);
  EXPECT_EQ(url.port_or_default(), 8443);
  EXPECT_EQ(url.pathname(), "/orders/list");
  EXPECT_EQ(url.search(), "?page=2");
  EXPECT_EQ(url.hash(), "#latest");
  EXPECT_EQ(url.query(), "page=2");
  EXPECT_EQ(url.fragment(), "latest");
  EXPECT_TRUE(url.is_special());
  EXPECT_FALSE(url.cannot_be_a_base());

  // An empty query or fragment is present but reads as "" through search() and hash().
  const Url empty = parse_ok("https://vendor.test?#");
  EXPECT_EQ(empty.href(), "https://vendor.test/?#");
  EXPECT_EQ(empty.search(), "");
  EXPECT_EQ(empty.hash(), "");
  EXPECT_EQ(empty.query(), "");
  EXPECT_EQ(empty.fragment(), "");
  EXPECT_EQ(empty.port_number(), std::nullopt);
  EXPECT_EQ(empty.port_or_default(), 443);

  const Url opaque = parse_ok("mailto:orders@vendor.test");
  EXPECT_TRUE(opaque.cannot_be_a_base());
  EXPECT_FALSE(opaque.is_special());
  EXPECT_EQ(opaque.pathname(), "orders@vendor.test");
  EXPECT_EQ(opaque.query(), std::nullopt);
}

TEST(Url, ComparesSchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://vendor.example.com", "https://vendor.example.com/orders?x#y", true},
      {"https://vendor.example.com", "https://vendor.example.com.attacker.test", false},
      {"https://vendor.example.com", "https://attacker.test/vendor.example.com", false},
      {"https://vendor.example.com", "https://vendor.example.com@attacker.test/", false},
      {"https://vendor.example.com", "https://vendor.example.com:8443/", false},
      {"https://vendor.example.com", "http://vendor.example.com/", false},
      {"https://vendor.example.com", "wss://vendor.example.com/", false},
      {"https://vendor.example.com", "https://vendor.example.com:443/", true},
      {"https://vendor.example.com", "HTTPS://VENDOR.EXAMPLE.COM./", false},
      {"https://vendor.example.com", "HTTPS://VENDOR.Example.Com/", true},
      {"https://vendor.example.com", "https://user:pw@vendor.example.com/", true},
      {"http://127.0.0.1:8080/", "http://0x7f.0.0.1:8080/x", true},
  };
  for (const Case& c : cases) {
    const Url a = parse_ok(c.a);
    const Url b = parse_ok(c.b);
    EXPECT_EQ(a.same_scheme_host_port(b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(b.same_scheme_host_port(a), c.same) << c.b << " vs " << c.a;
  }
}

TEST(Url, NamesTheHostKind) {
  struct Case {
    const char* input;
    HostKind kind;
    const char* hostname;
  };
  const Case cases[] = {
      {"https://vendor.zentrova.test/", HostKind::Domain, "vendor.zentrova.test"},
      {"http://10.0.0.1/", HostKind::Ipv4, "10.0.0.1"},
      {"http://[::1]/", HostKind::Ipv6, "[::1]"},
      {"sc://opaque.Host/", HostKind::Opaque, "opaque.Host"},
      {"file:///p", HostKind::Empty, ""},
      {"file://localhost/p", HostKind::Empty, ""},
      {"sc://", HostKind::Empty, ""},
      {"sc:/p", HostKind::None, ""},
      {"mailto:x", HostKind::None, ""},
  };
  for (const Case& c : cases) {
    const Url url = parse_ok(c.input);
    EXPECT_EQ(url.host_kind(), c.kind) << c.input;
    EXPECT_EQ(url.hostname(), c.hostname) << c.input;
  }
}

TEST(Url, DebugStringRedactsThePassword) {
  struct Case {
    const char* input;
    const char* rendering;
  };
  const Case cases[] = {
      {"https://vendor.zentrova.test/",
       "Url { scheme: \"https\", cannot_be_a_base: false, username: \"\", password: None, "
       "host: Some(Domain(\"vendor.zentrova.test\")), port: None, path: \"/\", query: None, "
       "fragment: None }"},
      {"https://buyer:s3cret@vendor.zentrova.test:8443/p?q=1#top",
       "Url { scheme: \"https\", cannot_be_a_base: false, username: \"buyer\", "
       "password: Some(\"[redacted]\"), host: Some(Domain(\"vendor.zentrova.test\")), "
       "port: Some(8443), path: \"/p\", query: Some(\"q=1\"), fragment: Some(\"top\") }"},
      {"http://127.0.0.1:8080/?",
       "Url { scheme: \"http\", cannot_be_a_base: false, username: \"\", password: None, "
       "host: Some(Ipv4(127.0.0.1)), port: Some(8080), path: \"/\", query: Some(\"\"), "
       "fragment: None }"},
      {"http://[::1]/",
       "Url { scheme: \"http\", cannot_be_a_base: false, username: \"\", password: None, "
       "host: Some(Ipv6(::1)), port: None, path: \"/\", query: None, fragment: None }"},
      {"about:blank",
       "Url { scheme: \"about\", cannot_be_a_base: true, username: \"\", password: None, "
       "host: None, port: None, path: \"blank\", query: None, fragment: None }"},
      {"sc:a\"b\\c",
       "Url { scheme: \"sc\", cannot_be_a_base: true, username: \"\", password: None, "
       "host: None, port: None, path: \"a\\\"b\\\\c\", query: None, fragment: None }"},
  };
  for (const Case& c : cases) {
    const std::string rendering = parse_ok(c.input).debug_string();
    EXPECT_EQ(rendering, c.rendering) << c.input;
    EXPECT_EQ(rendering.find("s3cret"), std::string::npos);
  }
}

}  // namespace
