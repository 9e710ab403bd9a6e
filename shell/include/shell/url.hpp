// WHATWG URL parsing and serialisation.
//
// Url::parse follows the URL Standard's basic URL parser (with an optional base), including IDNA
// host processing (UTS #46, non-transitional, through ICU), IPv4 and IPv6 hosts, opaque hosts and
// opaque ("cannot be a base") paths. A parsed Url is immutable; the getters return the values
// of the standard's URL API (href, protocol, host, ...). All texts are UTF-8.
// Thread-safe: Url values may be used from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

enum class HostKind {
  None,    // no host (for example "mailto:x" or "sc:/p")
  Empty,   // an empty host (for example "file:///p" or "sc://")
  Domain,  // a domain, after IDNA processing (special schemes)
  Ipv4,    // an IPv4 address
  Ipv6,    // an IPv6 address (serialised in brackets)
  Opaque,  // an opaque host (non-special schemes)
};

class Url {
 public:
  // Parses `input` against `base` (when given). The error text names the failure, e.g.
  // "relative URL without a base" or "invalid domain character".
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  const std::string& href() const { return href_; }  // the serialisation
  std::string protocol() const;                      // scheme plus ":"
  std::string scheme() const;                        // scheme without ":"
  std::string username() const;
  std::string password() const;
  std::string host() const;      // hostname plus ":" and port when a port is set
  std::string hostname() const;  // serialised host ("" when there is none)
  std::string port() const;      // "" when absent or the scheme's default
  std::optional<std::uint16_t> port_number() const;  // the port, absent when default or none
  // The port, or the scheme's default port (http 80, https 443, ws 80, wss 443, ftp 21).
  std::optional<std::uint16_t> port_or_default() const;
  std::string pathname() const;
  std::string search() const;  // "?" plus query, or "" when the query is absent or empty
  std::string hash() const;    // "#" plus fragment, or "" when absent or empty
  std::optional<std::string> query() const;     // without "?"; absent when there is none
  std::optional<std::string> fragment() const;  // without "#"; absent when there is none
  HostKind host_kind() const { return host_kind_; }
  bool cannot_be_a_base() const { return opaque_path_; }  // the path is opaque
  bool is_special() const;

  // True when both have the same scheme, host and port (a missing port counts as the scheme's
  // default). This is the comparison used for origin checks; it never compares text prefixes.
  bool same_scheme_host_port(const Url& other) const;

  // One-line structural rendering for diagnostics, in the form
  //   Url { scheme: "https", cannot_be_a_base: false, username: "", password: None,
  //         host: Some(Domain("example.com")), port: None, path: "/", query: None, fragment: None }
  // The host reads Some(Domain("...")) for domains and for empty and opaque hosts (names rather
  // than addresses), Some(Ipv4(192.0.2.1)) and Some(Ipv6(::1)) for addresses, None without a
  // host. Double quotes and backslashes inside text values are escaped with a backslash.
  // A password, when present, is rendered as Some("[redacted]") so it never reaches a log.
  std::string debug_string() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

  // An empty Url (href ""), only meant to be assigned a parsed value.
  Url() = default;

 private:
  friend class UrlParser;

  // Builds href_ from the components.
  void serialize();

  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;    // the serialised host; absent when the URL has none
  std::optional<std::uint16_t> port_;  // absent when none or the scheme's default
  std::string path_;                   // the serialised path (the opaque path when opaque_path_)
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  HostKind host_kind_ = HostKind::None;
  bool opaque_path_ = false;
};

// The host-to-ASCII step of the standard ("domain to ASCII" with beStrict false, including the
// forbidden domain code point check), as exercised by the toascii conformance data. Fails for
// inputs the standard rejects. All-ASCII input without "xn--" labels is only lower-cased; other
// input goes through ICU's UTS #46 processing.
Result<std::string> domain_to_ascii(std::string_view domain);

// True when `text` parses as an http or https address: the only kind the program loads on a
// page's behalf or hands to the default handler as a web address.
bool is_web_address(std::string_view text);

}  // namespace shell
