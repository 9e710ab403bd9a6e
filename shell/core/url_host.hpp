// The URL Standard's host parser and host serialiser. Internal to shell_core.
#pragma once

#include <string>
#include <string_view>

#include "shell/result.hpp"
#include "shell/url.hpp"

namespace shell::url_detail {

struct ParsedHost {
  HostKind kind = HostKind::Empty;
  std::string serialized;  // IPv6 in brackets, IPv4 dotted decimal, otherwise the host text
};

// The URL Standard's forbidden host code points (ASCII only).
bool is_forbidden_host_code_point(char c);

// `is_opaque` is true for the hosts of non-special schemes. The input is well-formed UTF-8.
Result<ParsedHost> parse_host(std::string_view input, bool is_opaque);

}  // namespace shell::url_detail
