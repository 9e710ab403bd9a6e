// The URL parser on hostile text: an input and, after the first NUL byte, a base to resolve it
// against. Besides memory and undefined-behaviour faults it checks that a parsed address reads
// back as itself, since origin checks and the opener's scope compare serialisations.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/url.hpp"

namespace {

void read_every_part(const shell::Url& url) {
  (void)url.protocol();
  (void)url.scheme();
  (void)url.username();
  (void)url.password();
  (void)url.host();
  (void)url.hostname();
  (void)url.port();
  (void)url.port_number();
  (void)url.port_or_default();
  (void)url.pathname();
  (void)url.search();
  (void)url.hash();
  (void)url.query();
  (void)url.fragment();
  (void)url.is_special();
  (void)url.debug_string();
}

void check_reparses_to_itself(const shell::Url& url) {
  auto again = shell::Url::parse(url.href());
  fuzz::require(again.ok(), "a serialisation parses again", url.href());
  fuzz::require(again->href() == url.href(), "a serialisation parses to itself",
                url.href() + " -> " + again->href());
  fuzz::require(again->same_scheme_host_port(url), "a reparsed address keeps its origin",
                url.href());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto nul = text.find('\0');
  std::string_view input = text.substr(0, nul);

  if (nul == std::string_view::npos) {
    auto url = shell::Url::parse(input);
    if (url) {
      read_every_part(*url);
      check_reparses_to_itself(*url);
    }
    (void)shell::domain_to_ascii(input);
    return 0;
  }

  auto base = shell::Url::parse(text.substr(nul + 1));
  if (!base) return 0;
  auto url = shell::Url::parse(input, &*base);
  if (!url) return 0;
  read_every_part(*url);
  check_reparses_to_itself(*url);
  (void)url->same_scheme_host_port(*base);
  return 0;
}
