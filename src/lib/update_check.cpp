/*
 * Checks once for a newer release and announces it to the pages. run_update_check builds the
 * manifest address, configures an updater with it and starts the check, and the updater later
 * calls announce_update with the outcome. announce_update reads the optional "notes" and
 * "enforced" texts from the raw manifest. It then waits a second and emits "dialog-showed" to
 * every web view with the download address, the flag and the notes.
 */
#include "lib/update_check.hpp"

#include <chrono>

#include "configuration/configuration_record.hpp"
#include "lib/update_prompt_payload.hpp"
#include "shell/updater_plugin.hpp"

namespace {

constexpr const char* manifest_suffix = ".json";
constexpr auto wait_before_emitting = std::chrono::seconds(1);
constexpr const char* prompt_event = "dialog-showed";

}  // namespace

shell::TaskStatus run_update_check(shell::ApplicationHandle app) {
  // The parts are joined as they stand: the root, then the operating-system word, then ".json",
  // with no separator added between them.
  std::string address = std::string(site_root_url) +
                        std::string(shell::update_operating_system_word) + manifest_suffix;
  auto manifest_url = shell::Url::parse(address);
  if (!manifest_url) {
    return shell::task_failed("the update manifest address does not parse: " + address);
  }

  auto builder = shell::make_update_checker_builder(app);
  if (!builder) return shell::task_failed(builder.error().message);
  shell::Status endpoints = shell::set_update_endpoints(builder.value(), {manifest_url.value()});
  if (!endpoints) return shell::task_failed("update check failed: " + endpoints.error().message);
  auto checker = shell::build_updater(std::move(builder.value()));
  if (!checker) return shell::task_failed("update check failed: " + checker.error().message);

  shell::check_for_update_release(
      checker.value(), [app](auto release) { return announce_update(app, std::move(release)); });
  return shell::TaskStatus::done();
}

shell::TaskStatus announce_update(const shell::ApplicationHandle& app,
                                  shell::Result<std::optional<shell::AvailableUpdate>> release) {
  if (!release) {
    shell::print_line("update err:" + release.error().message);
    return shell::task_failed("update check failed: " + release.error().message);
  }
  // An empty optional means the check worked and found nothing newer, so the task ends without a
  // failure.
  if (!release.value()) return shell::TaskStatus::done();
  const shell::AvailableUpdate& update = *release.value();

  shell::print_line("update start" + update.current_version + "," + update.version);

  std::string_view notes;
  if (const shell::Json* value = shell::get_json_member(update.raw_json, "notes")) {
    if (!value->is_string()) return shell::task_failed("the manifest's \"notes\" is not a text");
    notes = value->get_ref<const std::string&>();
  }
  bool enforced = false;
  if (const shell::Json* value = shell::get_json_member(update.raw_json, "enforced")) {
    if (!value->is_string()) {
      return shell::task_failed("the manifest's \"enforced\" is not a text");
    }
    // Only the exact text "1" makes the update mandatory. A boolean or a number is refused above,
    // and an absent member leaves the update optional.
    enforced = value->get_ref<const std::string&>() == "1";
  }
  shell::print_line(std::string("enforced =") + (enforced ? "true" : "false"));

  // A fixed one-second pause comes before the prompt is emitted.
  shell::sleep_current_thread(wait_before_emitting);
  shell::print_line("update dialog");

  // The payload holds views into update and its raw JSON, so it must not outlive this call.
  UpdatePromptPayload payload{update.download_url.href(), enforced, notes};
  shell::Status emitted = shell::emit_to_all_webviews(app, prompt_event, [&](std::string& writer) {
    serialize_update_prompt_payload(payload, writer);
  });
  if (!emitted) {
    return shell::task_failed("failed to emit \"dialog-showed\": " + emitted.error().message);
  }
  return shell::TaskStatus::done();
}
