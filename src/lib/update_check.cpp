#include "lib/update_check.hpp"

#include <chrono>

#include "configuration/configuration_record.hpp"
#include "lib/update_prompt_payload.hpp"
#include "shell/runtime.hpp"
#include "shell/updater_plugin.hpp"

namespace {

constexpr const char* manifest_suffix = ".json";
constexpr auto wait_before_emitting = std::chrono::seconds(1);
constexpr const char* prompt_event = "dialog-showed";

}  // namespace

void run_update_check(shell::ApplicationHandle app) {
  shell::Status checked = check_for_update(app);
  if (!checked) shell::fatal_stop("update check failed: " + checked.error().message);
}

shell::Status check_for_update(const shell::ApplicationHandle& app) {
  std::string address = std::string(site_root_url) +
                        std::string(shell::update_operating_system_word) + manifest_suffix;
  auto manifest_url = shell::Url::parse(address);
  if (!manifest_url) shell::fatal_stop("the update manifest address does not parse: " + address);

  auto builder = shell::make_update_checker_builder(app);
  if (!builder) shell::fatal_stop(builder.error().message);
  shell::Status endpoints = shell::set_update_endpoints(builder.value(), {manifest_url.value()});
  if (!endpoints) return endpoints;
  auto checker = shell::build_updater(std::move(builder.value()));
  if (!checker) return checker.error();

  auto release = shell::check_for_update_release(checker.value());
  if (!release) {
    shell::print_line("update err:" + release.error().message);
    return release.error();
  }
  if (!release.value()) return shell::Status::success();
  const shell::AvailableUpdate& update = *release.value();

  shell::print_line("update start" + update.current_version + "," + update.version);

  std::string_view notes;
  if (const shell::Json* value = shell::get_json_member(update.raw_json, "notes")) {
    if (!value->is_string()) shell::fatal_stop("the manifest's \"notes\" is not a text");
    notes = value->get_ref<const std::string&>();
  }
  bool enforced = false;
  if (const shell::Json* value = shell::get_json_member(update.raw_json, "enforced")) {
    if (!value->is_string()) shell::fatal_stop("the manifest's \"enforced\" is not a text");
    enforced = value->get_ref<const std::string&>() == "1";
  }
  shell::print_line(std::string("enforced =") + (enforced ? "true" : "false"));

  shell::sleep_current_thread(wait_before_emitting);
  shell::print_line("update dialog");

  UpdatePromptPayload payload{update.download_url.href(), enforced, notes};
  shell::Status emitted = shell::emit_to_all_webviews(app, prompt_event, [&](std::string& writer) {
    serialize_update_prompt_payload(payload, writer);
  });
  if (!emitted) shell::fatal_stop("failed to emit \"dialog-showed\": " + emitted.error().message);
  return shell::Status::success();
}
