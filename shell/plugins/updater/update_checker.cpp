/*
 * Validates updater endpoints, assembles an UpdateChecker from its builder, and runs one check.
 * set_update_endpoints stores endpoints only after check_secure_endpoints passes them.
 * build_updater then requires at least one endpoint and the running program's path, whose folder
 * becomes the extract path. check_for_update_release sends one GET to the first endpoint and hands
 * the response to a detached task, which sorts out the status and reads the manifest before
 * calling done.
 */
#include <filesystem>
#include <system_error>

#include "http_client.hpp"
#include "os.hpp"
#include "shell/shell_info.hpp"
#include "shell/updater.hpp"
#include "updater/secure_endpoint.hpp"

namespace shell {
namespace {

// Joined to update_operating_system_word with "-" to form the target, the key that
// read_update_manifest looks up in a manifest's platforms.
constexpr std::string_view architecture_word = "x86_64";

// Any 2xx except 204 carries a manifest, so 200 and 206 pass while 204, 301 and 404 do not;
// read_response handles 204 on its own.
bool is_manifest_status(unsigned status) { return status >= 200 && status <= 299 && status != 204; }

}  // namespace

namespace updater {

Status check_secure_endpoints(const std::vector<Url>& endpoints, bool insecure_allowed) {
  // With the allowance on, no scheme is checked at all, so plain "http" endpoints pass.
  if (insecure_allowed) {
    return Status::success();
  }
  // An empty list passes here; only build_updater refuses having no endpoints. One endpoint whose
  // scheme is not exactly "https" fails the whole list.
  for (const Url& endpoint : endpoints) {
    if (endpoint.scheme() != "https") {
      return make_error("The configured updater endpoint must use a secure protocol like `https`.");
    }
  }
  return Status::success();
}

}  // namespace updater

UpdateCheckerBuilder::UpdateCheckerBuilder(UpdaterConfig config, Version current_version,
                                           std::shared_ptr<HttpClient> http)
    : config_(std::move(config)), current_version_(std::move(current_version)),
      http_(std::move(http)) {}

// Judged by the builder's own insecure-transport flag, so that flag must already be set; on
// failure the builder keeps its previous endpoints.
Status set_update_endpoints(UpdateCheckerBuilder& builder, std::vector<Url> endpoints) {
  if (auto secure = updater::check_secure_endpoints(
          endpoints, builder.config_.dangerous_insecure_transport_protocol);
      !secure) {
    return secure;
  }
  builder.config_.endpoints = std::move(endpoints);
  return Status::success();
}

Result<UpdateChecker> build_updater(UpdateCheckerBuilder builder) {
  if (builder.config_.endpoints.empty()) {
    return make_error("Updater does not have any endpoints set.");
  }
  std::error_code error;
  const std::filesystem::path executable = shell::os::executable_path(error);
  if (error) {
    return make_error("Could not determine the path of the running program: " + error.message());
  }
  // The folder holding the running program is where packages are extracted; a path with no parent
  // is refused.
  const std::filesystem::path extract = executable.parent_path();
  if (extract.empty()) {
    return make_error("Failed to determine updater package extract path.");
  }

  UpdateChecker checker;
  checker.endpoints_ = std::move(builder.config_.endpoints);
  checker.current_version_ = std::move(builder.current_version_);
  checker.http_ = std::move(builder.http_);
  checker.target_ =
      std::string(update_operating_system_word) + "-" + std::string(architecture_word);
  checker.executable_path_ = executable.string();
  checker.extract_path_ = extract.string();
  return checker;
}

namespace {

Result<std::optional<AvailableUpdate>> read_response(const Result<HttpResponse>& response,
                                                     const Version& current,
                                                     std::string_view target) {
  // A failed request passes its error on unchanged.
  if (!response) {
    return response.error();
  }
  // 204 means no update is offered: an empty optional, not an error.
  if (response->status == 204) {
    return std::optional<AvailableUpdate>();
  }
  if (!is_manifest_status(response->status)) {
    return make_error("Could not fetch a valid release JSON from the remote");
  }
  return read_update_manifest(response->body, current, target);
}

}  // namespace

void check_for_update_release(const UpdateChecker& checker, UpdateCheckDone done) {
  // A checker always has an endpoint (build_updater refuses none). Only the first is asked:
  // one request per check, no fallback to others.
  const Url& endpoint = checker.endpoints().front();
  // The manifest is read on a worker, not on the main thread where the answer arrives.
  auto answered = [done = std::move(done), current = checker.current_version(),
                   target = checker.target()](Result<HttpResponse> response) {
    spawn_detached_task([done, current, target, response = std::move(response)] {
      return done(read_response(response, current, target));
    });
  };
  // Without a client the same callback runs with a made-up error, so done is still called once, on
  // a worker, with read_response passing that error on.
  if (!checker.http_) {
    answered(make_error("error sending request for url (" + endpoint.href() +
                        "): no HTTP client was given to the updater"));
    return;
  }
  const HttpHeaders headers = {{"Accept", "application/json"},
                               {"User-Agent", std::string(updater_user_agent)}};
  // is_manifest_status is handed to the client together with the endpoint and headers; answered
  // receives the outcome.
  checker.http_->get(endpoint, headers, is_manifest_status, std::move(answered));
}

}  // namespace shell
