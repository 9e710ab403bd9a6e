// The update manifest reader on any body a server could send, read as the program reads it:
// running version 1.0.1, platform "windows-x86_64". An update it reports must be one the
// updater can act on.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/json.hpp"
#include "shell/updater.hpp"
#include "shell/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const shell::Version running = shell::parse_version("1.0.1").value();
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto outcome = shell::read_update_manifest(body, running, "windows-x86_64");
  if (!outcome) {
    const std::string& failure = outcome.error().message;
    fuzz::require(!failure.empty(), "a failure names its problem");
    // The failure text is printed and handed to the page as JSON text, so it must be UTF-8.
    bool utf8 = true;
    try {
      (void)shell::to_compact_json(shell::Json(failure));
    } catch (const shell::Json::type_error&) {
      utf8 = false;
    }
    fuzz::require(utf8, "a failure text is UTF-8", failure);
    return 0;
  }
  if (!outcome->has_value()) return 0;
  const shell::AvailableUpdate& update = **outcome;

  auto offered = shell::parse_version(update.version);
  fuzz::require(offered.ok(), "the offered version is canonical version text", update.version);
  fuzz::require(offered->to_string() == update.version, "the offered version is canonical",
                update.version);
  fuzz::require(shell::compare_versions(*offered, running) == std::strong_ordering::greater,
                "an update is newer than the running version", update.version);
  fuzz::require(update.target == "windows-x86_64", "the update is for the asked platform",
                update.target);

  auto address = shell::Url::parse(update.download_url.href());
  fuzz::require(address.ok() && address->href() == update.download_url.href(),
                "the download address is a parsed absolute address", update.download_url.href());
  (void)shell::to_compact_json(update.raw_json);
  return 0;
}
