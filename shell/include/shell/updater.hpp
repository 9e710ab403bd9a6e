// The shell's application updater component: its settings, the update manifest reader and the
// update check against the vendor's manifest address. It never downloads or installs anything.
//
// Everything here is safe to call from any thread; check_for_update_release returns at once and
// hands its outcome to a task.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"
#include "shell/runtime.hpp"
#include "shell/url.hpp"
#include "shell/version.hpp"

namespace shell {

// How the Windows installer of an update package runs; kept for a Windows back end.
enum class WindowsInstallMode { BasicUi, Quiet, Passive };

struct UpdaterConfig {
  std::string pubkey;  // Base64 text of a minisign public-key file
  std::vector<Url> endpoints;
  // Allows endpoints with a scheme other than "https".
  bool dangerous_insecure_transport_protocol = false;
  WindowsInstallMode windows_install_mode = WindowsInstallMode::Passive;
  std::vector<std::string> windows_installer_args;
};

// Reads the "updater" section of the plug-in settings: "pubkey" (required string), "endpoints"
// (array of absolute URL strings), "dangerousInsecureTransportProtocol" (boolean) and "windows"
// (object with "installMode" one of "basicUi", "quiet", "passive" and "installerArgs", an array
// of strings). Unknown keys are ignored; a null optional value counts as absent. A wrong type, an
// unparsable endpoint, an unknown install mode or a missing "pubkey" is an error, and so is a
// non-https endpoint unless insecure transport is allowed.
Result<UpdaterConfig> parse_updater_settings(const Json& section);

// A newer release offered by the vendor's update manifest.
// clang-tidy finds a possible throw in the JSON values' implicit members (the library allocates
// while it takes nested values apart); running out of memory there ends the process, as anywhere.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct AvailableUpdate {
  std::string current_version;  // the running version, canonical text
  std::string version;          // the offered version, canonical text (without leading "v")
  Url download_url;             // the selected "url"; href() is its WHATWG serialisation
  std::string signature;        // never checked by the updater itself
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339 text as the manifest wrote it
  std::string target;                   // platform key, e.g. "windows-x86_64"
  Json raw_json;                        // the whole parsed manifest
};

// Reads a manifest body. Returns no update when the offered version is not greater than
// `current`, the update when it is, or an error whose text names the first problem found.
// The download address and signature come from "platforms"[target] when "platforms" is present
// and not null, otherwise from the top-level "url" and "signature". Only a JSON object is
// accepted as a manifest: the positional array form is rejected.
Result<std::optional<AvailableUpdate>>
read_update_manifest(std::string_view body, const Version& current, std::string_view target);

class UpdateChecker;
class HttpClient;

// Takes the outcome of an update check, as a task of the task runtime.
using UpdateCheckDone = std::function<TaskStatus(Result<std::optional<AvailableUpdate>>)>;

// Collects what an UpdateChecker needs. Owned by the caller; not shared between threads. The
// HTTP client is the platform object's (make_update_checker_builder gives it); a checker without
// one fails every check.
class UpdateCheckerBuilder {
 public:
  UpdateCheckerBuilder(UpdaterConfig config, Version current_version,
                       std::shared_ptr<HttpClient> http = nullptr);

  const UpdaterConfig& config() const { return config_; }
  const Version& current_version() const { return current_version_; }

 private:
  friend Status set_update_endpoints(UpdateCheckerBuilder& builder, std::vector<Url> endpoints);
  friend Result<UpdateChecker> build_updater(UpdateCheckerBuilder builder);

  UpdaterConfig config_;
  Version current_version_;
  std::shared_ptr<HttpClient> http_;
};

// Replaces the builder's endpoint list. Unless the settings allow insecure transport, every
// endpoint must use "https"; otherwise the list is refused and the builder is unchanged.
Status set_update_endpoints(UpdateCheckerBuilder& builder, std::vector<Url> endpoints);

// The operating-system word of this program's update target: it names the platform entry of a
// manifest and, in the program, the manifest itself.
inline constexpr std::string_view update_operating_system_word = "windows";

// A checker for this program's update target: operating-system word "windows", architecture
// word "x86_64", platform key "windows-x86_64".
class UpdateChecker {
 public:
  const std::vector<Url>& endpoints() const { return endpoints_; }
  const Version& current_version() const { return current_version_; }
  const std::string& target() const { return target_; }
  const std::string& executable_path() const { return executable_path_; }
  const std::string& extract_path() const { return extract_path_; }

 private:
  friend Result<UpdateChecker> build_updater(UpdateCheckerBuilder builder);
  UpdateChecker() = default;

  friend void check_for_update_release(const UpdateChecker& checker, UpdateCheckDone done);

  std::vector<Url> endpoints_;
  Version current_version_;
  std::shared_ptr<HttpClient> http_;
  std::string target_;
  std::string executable_path_;
  std::string extract_path_;
};

// Fails with "Updater does not have any endpoints set." when the builder has no endpoint, when
// the running program's own file cannot be found, or with "Failed to determine updater package
// extract path." when that file has no parent folder.
Result<UpdateChecker> build_updater(UpdateCheckerBuilder builder);

// One GET of the checker's first endpoint, unchanged, with "Accept: application/json" and the
// updater's product token as User-Agent; no retry, no time limit, redirects followed. Status 204
// means no update (the body is not read); any other 2xx body is read by read_update_manifest;
// any other status fails with "Could not fetch a valid release JSON from the remote"; no
// response at all fails with the HTTP client's request error. Returns at once; the outcome goes
// to `done`, which runs once as a task of the task runtime, so no thread waits for the server.
void check_for_update_release(const UpdateChecker& checker, UpdateCheckDone done);

}  // namespace shell
