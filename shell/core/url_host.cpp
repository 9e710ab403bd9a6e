/*
 * Parses a host string into a kind and a serialised form. parse_host dispatches on the input.
 * Bracketed text goes through parse_ipv6 and serialize_ipv6. Hosts of non-special schemes are
 * checked for forbidden code points and percent-encoded as opaque. Any other host is
 * percent-decoded, sanitised and passed to domain_to_ascii; an ASCII result whose last label looks
 * numeric must then parse as IPv4 and is written back in dotted decimal. Failures are returned as
 * Result errors carrying one of a few fixed messages.
 */
#include "url_host.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "url_encoding.hpp"

namespace shell::url_detail {
namespace {

constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";

// Always returns at least one part. An empty input gives one empty part, and "a." gives "a" and
// "". The callers rely on this when they call back().
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// Values above 2^32 are clamped: any of them is out of range for every part, so the exact value
// never matters.
constexpr std::uint64_t kClamp = std::uint64_t{1} << 33;

// Follows the URL Standard's prefixes: "0x" means hex, and a leading zero before more digits means
// octal. So "010" is 8 and "09" fails. "0x" alone leaves nothing to read and yields 0.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) {
    return std::nullopt;
  }
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : input) {
    unsigned digit = 0;
    if (is_ascii_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = static_cast<unsigned>(ascii_lower(c) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= radix) {
      return std::nullopt;
    }
    value = value * radix + digit;
    // Clamping after each digit keeps value*radix+digit far below 2^64.
    if (value > kClamp) {
      value = kClamp;
    }
  }
  return value;
}

bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  // A single trailing dot is ignored, so "1.2.3.4." still ends in a number, while an empty input
  // does not.
  if (parts.back().empty()) {
    if (parts.size() == 1) {
      return false;
    }
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (const char c : last) {
    all_digits = all_digits && is_ascii_digit(c);
  }
  // "example.com" is false because "com" fails to parse in base 10. "foo.09" is true through the
  // digit test, so parse_ipv4 then rejects the host instead of treating it as a domain.
  return all_digits || parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) {
    parts.pop_back();
  }
  if (parts.size() > 4) {
    return make_error(std::string(kInvalidIpv4));
  }
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) {
      return make_error(std::string(kInvalidIpv4));
    }
    numbers.push_back(*number);
  }
  // Every part except the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) {
      return make_error(std::string(kInvalidIpv4));
    }
  }
  // The last part fills the bytes the other parts leave: one part may be below 2^32, two parts
  // below 2^24, and four parts below 2^8.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) {
    return make_error(std::string(kInvalidIpv4));
  }
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) {
      out += '.';
    }
  }
  return out;
}

using Ipv6Address = std::array<std::uint16_t, 8>;

Result<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Reading past the end gives '\0', so lookahead needs no bounds checks.
  const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  const auto fail = [] { return make_error(std::string(kInvalidIpv6)); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') {
      return fail();
    }
    p += 2;
    ++piece;
    compress = piece;
  }
  while (p < input.size()) {
    if (piece == 8) {
      return fail();
    }
    // A second "::" fails. compress records the piece index where the zero run will be inserted.
    if (input[p] == ':') {
      if (compress) {
        return fail();
      }
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && p < input.size() && is_ascii_hex_digit(input[p])) {
      const char c = ascii_lower(input[p]);
      value = value * 16 + static_cast<unsigned>(is_ascii_digit(c) ? c - '0' : c - 'a' + 10);
      ++p;
      ++length;
    }
    // An embedded IPv4 part begins here. Rewinding lets the digits just read as hex be read again
    // as decimal, and piece > 6 fails because two pieces are still needed.
    if (at(p) == '.') {
      if (length == 0) {
        return fail();
      }
      p -= length;
      if (piece > 6) {
        return fail();
      }
      int numbers_seen = 0;
      while (p < input.size()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (input[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail();
          }
        }
        if (!is_ascii_digit(at(p))) {
          return fail();
        }
        while (is_ascii_digit(at(p))) {
          const auto number = static_cast<unsigned>(input[p] - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return fail();
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) {
            return fail();
          }
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) {
          ++piece;
        }
      }
      if (numbers_seen != 4) {
        return fail();
      }
      break;
    }
    // A ':' after a piece must be followed by more input, so a trailing single colon fails.
    if (at(p) == ':') {
      ++p;
      if (p >= input.size()) {
        return fail();
      }
    } else if (p < input.size()) {
      return fail();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // The pieces written after the "::" move to the end. For "1::2", compress is 2 and piece is 3,
    // so address[2] swaps with address[7], giving 1:0:0:0:0:0:0:2.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail();
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // Starting at 1 means only runs of two or more zeros compress. The strict > keeps the first run
  // when runs tie.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t run = 0;
    while (i + run < 8 && address[i + run] == 0) {
      ++run;
    }
    if (run > best) {
      best = run;
      compress = i;
    }
    i += run == 0 ? 1 : run;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) {
      continue;
    }
    ignore_zero = false;
    if (compress == i) {
      // At index 0 no earlier piece has written a colon, so both colons are written here. For
      // 1:0:0:0:0:0:0:2 the result is "[1::2]".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (address[i] >> shift) & 0xF;
      // Leading zero digits are dropped, but shift 0 always writes, so 0x00ab gives "ab" and a
      // zero piece gives "0".
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) {
      out += ':';
    }
  }
  out += ']';
  return out;
}

Result<ParsedHost> parse_opaque_host(std::string_view input) {
  for (const char c : input) {
    // '%' is not forbidden, so existing escapes pass through unchanged while controls and
    // non-ASCII bytes are encoded.
    if (is_forbidden_host_code_point(c)) {
      return make_error("invalid domain character");
    }
  }
  ParsedHost host{HostKind::Opaque, {}};
  percent_encode_into(host.serialized, input, EncodeSet::C0Control);
  return host;
}

}  // namespace

bool is_forbidden_host_code_point(char c) {
  switch (c) {
  case '\0':
  case '\t':
  case '\n':
  case '\r':
  case ' ':
  case '#':
  case '/':
  case ':':
  case '<':
  case '>':
  case '?':
  case '@':
  case '[':
  case '\\':
  case ']':
  case '^':
  case '|':
    return true;
  default:
    return false;
  }
}

Result<ParsedHost> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // A lone "[" passes the front test, but its back is not ']', so it fails here.
    if (input.back() != ']' || input.size() < 2) {
      return make_error(std::string(kInvalidIpv6));
    }
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) {
      return address.error();
    }
    return ParsedHost{HostKind::Ipv6, serialize_ipv6(*address)};
  }
  // An empty host is valid only for non-special schemes.
  if (is_opaque) {
    if (input.empty()) {
      return ParsedHost{HostKind::Empty, {}};
    }
    return parse_opaque_host(input);
  }
  // Decoding can produce bytes that are not valid UTF-8, so the text is sanitised before the IDNA
  // step.
  const std::string domain = utf8_sanitize(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) {
    return ascii.error();
  }
  // The check runs on the ASCII result, so a label that becomes numeric only after mapping is
  // still treated as IPv4.
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) {
      return address.error();
    }
    return ParsedHost{HostKind::Ipv4, serialize_ipv4(*address)};
  }
  return ParsedHost{HostKind::Domain, std::move(*ascii)};
}

}  // namespace shell::url_detail
