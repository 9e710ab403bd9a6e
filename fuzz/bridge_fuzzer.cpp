// The command bridge on any message a page could post: the message decoding in
// receive_page_command (bridge key before anything is parsed, command name, "args" or base64
// "bytes"), the permission check for plug-in commands, routing, and the argument extraction the
// commands use. The application is the real configuration with stand-in plug-in and application
// commands that only read their arguments, delivered to web views showing a local page, a remote
// page and no page at all. Every message must be answered exactly once with a well-formed answer.
//
// A page can send millions of nested brackets, far more than an input of libFuzzer's size holds,
// so the input may abbreviate a run: the byte 0xFF, a count byte n and a length byte k stand for
// the next k % 8 + 1 bytes written 2^(n % 18) times (up to 131,072, and 1 MiB in all; 0xFF is no
// UTF-8 byte, so no page's text holds it). bridge.dict and the seeds start such runs of "[", "]"
// and {"a":. Larger runs would cost most of the fuzzer's speed for no other path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_state.hpp"
#include "configuration/configuration_record.hpp"
#include "fuzz_check.hpp"
#include "json_reader.hpp"
#include "shell/app.hpp"
#include "shell/json.hpp"
#include "support/test_platform.hpp"

namespace {

constexpr std::string_view bridge_key = "3b9f0c6e2a7d4185b0e9c2f1a6d8e470";

constexpr std::size_t max_message_size = std::size_t{1} << 20;

// Calls `run(unit, count)` for each run of the input, and for each other byte with a count of 1,
// up to the largest message.
template <class Run> void for_each_run(std::string_view input, Run&& run) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < input.size();) {
    std::string_view unit = input.substr(i, 1);
    std::size_t count = 1;
    if (static_cast<unsigned char>(input[i]) == 0xFF && input.size() - i >= 3) {
      count = std::size_t{1} << (static_cast<unsigned char>(input[i + 1]) % 18);
      unit = input.substr(i + 3, static_cast<unsigned char>(input[i + 2]) % 8 + 1);
      i += 3;
    }
    i += unit.size();
    if (unit.empty()) continue;
    count = std::min(count, (max_message_size - size) / unit.size());
    if (count == 0) continue;
    size += count * unit.size();
    run(unit, count);
  }
}

std::string expand_runs(std::string_view input) {
  std::size_t size = 0;
  for_each_run(input,
               [&](std::string_view unit, std::size_t count) { size += unit.size() * count; });
  std::string message;
  message.reserve(size);
  for_each_run(input, [&](std::string_view unit, std::size_t count) {
    const std::size_t start = message.size();
    const std::size_t end = start + unit.size() * count;
    message += unit;
    // Doubling what is there already: a few copies, not one append per repetition.
    while (message.size() < end) {
      message.append(message, start, std::min(message.size() - start, end - message.size()));
    }
  });
  return message;
}

class PageAt : public shell::WebviewPlatform {
 public:
  explicit PageAt(std::string address) : address_(shell::Url::parse(address).value()) {}
  void evaluate_script(const std::string&) override {}
  std::optional<shell::Url> current_url() override { return address_; }
  shell::Status navigate(const shell::Url&) override { return shell::Status::success(); }
  void go_back() override {}
  void go_forward() override {}
  void reload() override {}

 private:
  shell::Url address_;
};

// Reads the arguments a command of the program reads and answers with what it found.
void read_arguments(const shell::CommandRequest& request, std::string_view command) {
  shell::Json found = shell::Json::object();
  for (std::string_view key : {"url", "buttonOk", "downloadUrl", "event"}) {
    auto text = shell::extract_command_argument<std::string>(request, command, key);
    found[std::string(key)] = text ? shell::Json(text.value()) : shell::Json(text.error().message);
  }
  auto flag = shell::extract_command_argument<bool>(request, command, "enforced");
  found["enforced"] = flag ? shell::Json(flag.value()) : shell::Json(flag.error().message);
  (void)shell::extract_command_argument<shell::ApplicationHandle>(request, command, "app");
  shell::reply_to_command(request, std::move(found));
}

struct Fixture {
  PageAt local_page{std::string(site_root_url) + "index.html"};
  PageAt remote_page{"https://elsewhere.example/"};
  std::shared_ptr<shell::AppState> app = std::make_shared<shell::AppState>();
  std::shared_ptr<shell::WebviewState> webviews[3];

  Fixture() {
    app->config = build_configuration_record();
    app->platform = std::make_shared<shell_test::TestPlatform>();
    app->bridge_key = std::string(bridge_key);
    for (const char* name : {"opener", "updater", "event"}) {
      shell::PluginDefinition plugin;
      plugin.name = name;
      plugin.on_command = [](std::string_view command, shell::CommandRequest& request) {
        if (command.empty()) return false;
        read_arguments(request, command);
        return true;
      };
      app->plugins.push_back(std::make_shared<shell::PluginDefinition>(std::move(plugin)));
    }
    app->dispatcher = [](shell::CommandRequest request) {
      if (request.name != "jsReady" && request.name != "dialog_back") return false;
      read_arguments(request, request.name);
      return true;
    };
    PageAt* pages[3] = {&local_page, &remote_page, nullptr};
    const char* windows[3] = {"main", "main", "popup"};
    for (int i = 0; i < 3; ++i) {
      webviews[i] = std::make_shared<shell::WebviewState>();
      webviews[i]->label = windows[i];
      webviews[i]->window_label = windows[i];
      webviews[i]->app = app;
      webviews[i]->platform = pages[i];
    }
  }
};

void check_answer(const std::string& answer) {
  shell::Json parsed = shell::Json::parse(answer, nullptr, false);
  fuzz::require(parsed.is_object(), "an answer is a JSON object", answer);
  const shell::Json* ok = shell::get_json_member(parsed, "ok");
  fuzz::require(ok && ok->is_boolean(), "an answer says whether the call succeeded", answer);
  fuzz::require(shell::get_json_member(parsed, ok->get<bool>() ? "value" : "error") != nullptr,
                "an answer carries its value or its failure", answer);
}

const std::string too_deep = R"({"ok":false,"error":"the command bridge refused this message: )" +
                             shell::json_nesting_error() + "\"}";

void deliver(Fixture& fixture, const std::shared_ptr<shell::WebviewState>& webview,
             std::string_view message, bool keyed_too_deep) {
  int answers = 0;
  auto reply = shell::make_reply_channel(*fixture.app, [&](std::string answer) {
    ++answers;
    check_answer(answer);
    fuzz::require(!keyed_too_deep || answer == too_deep,
                  "a keyed message nested past the limit is refused as too deep", answer);
  });
  std::optional<shell::Url> sender;
  if (webview->platform) sender = webview->platform->current_url();
  shell::receive_page_command(*fixture.app, shell::WebviewHandle(webview), message, sender, reply);
  fuzz::require(answers == 1, "every message is answered exactly once", message);
}

// The extraction contract on arguments that are the whole fuzzed JSON value.
void check_extraction(std::string_view text, shell::JsonReading reading) {
  // Within the limit the reader reads what nlohmann's reader reads. Past it nlohmann's reader is
  // not asked: its value could not even be compared without overflowing the stack.
  if (reading.outcome == shell::JsonReading::Outcome::TooDeep) return;
  shell::Json parsed = shell::Json::parse(text, nullptr, false);
  fuzz::require((reading.outcome == shell::JsonReading::Outcome::Read) == !parsed.is_discarded(),
                "the nesting-limited reader takes what the JSON reader takes", text);
  if (parsed.is_discarded()) return;
  fuzz::require(reading.value == parsed,
                "the nesting-limited reader reads the same value, members in the same order", text);
  shell::Json& arguments = reading.value;
  std::string key = "url";
  if (arguments.is_object() && !arguments.empty()) key = arguments.begin().key();

  shell::CommandRequest request;
  request.name = "fuzz";
  request.arguments = arguments;
  const shell::Json* member = shell::get_json_member(arguments, key);
  const std::string failure_start = "invalid args `" + key + "` for command `fuzz`: ";

  auto text_value = shell::extract_command_argument<std::string>(request, "fuzz", key);
  fuzz::require(text_value.ok() == (member && member->is_string()),
                "a text argument is accepted exactly when it is a JSON string", key);
  if (text_value) {
    fuzz::require(text_value.value() == member->get<std::string>(), "the text is the member's");
  } else {
    fuzz::require(text_value.error().message.starts_with(failure_start),
                  "a text failure names the key and the command", text_value.error().message);
  }

  auto flag = shell::extract_command_argument<bool>(request, "fuzz", key);
  fuzz::require(flag.ok() == (member && member->is_boolean()),
                "a true/false argument is accepted exactly when it is a JSON boolean", key);
  if (!flag) {
    fuzz::require(flag.error().message.starts_with(failure_start),
                  "a true/false failure names the key and the command", flag.error().message);
  }

  request.arguments = std::string(text);
  fuzz::require(!shell::extract_command_argument<std::string>(request, "fuzz", key).ok(),
                "a bytes payload has no named members");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  const std::string message =
      expand_runs(std::string_view(reinterpret_cast<const char*>(data), size));
  // As sent, and behind the start the bridge writes, which is all that gets past the key check.
  const std::string start = "{\"key\":\"" + std::string(bridge_key) + "\",";
  std::string keyed;
  keyed.reserve(start.size() + message.size());
  keyed.append(start).append(message);
  const bool keyed_too_deep =
      shell::read_json_within_limit(keyed).outcome == shell::JsonReading::Outcome::TooDeep;
  for (const auto& webview : fixture.webviews) {
    deliver(fixture, webview, message, false);
    deliver(fixture, webview, keyed, keyed_too_deep);
  }
  check_extraction(message, shell::read_json_within_limit(message));
  return 0;
}
