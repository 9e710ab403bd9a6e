#include <atomic>

#include "app_state.hpp"
#include "json_reader.hpp"
#include "shell/permissions.hpp"
#include "shell/runtime.hpp"

namespace shell {

namespace {

constexpr std::string_view dropped_call =
    "the program stopped handling this call without answering it";

}  // namespace

class ReplyChannelState {
 public:
  ReplyChannelState(std::weak_ptr<AppState> app, std::function<void(std::string)> send)
      : app_(std::move(app)), send_(std::move(send)) {}
  ReplyChannelState(const ReplyChannelState&) = delete;
  ReplyChannelState& operator=(const ReplyChannelState&) = delete;

  // The last copy of the channel is gone: whatever dropped the call, the page's promise settles.
  // A failure here (out of memory) leaves that one call unanswered rather than end the process.
  ~ReplyChannelState() {
    try {
      answer(false, Json(std::string(dropped_call)));
    } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor has nobody to tell
    }
  }

  void answer(bool ok, Json value) {
    if (answered_.exchange(true)) return;
    Json envelope = Json::object();
    envelope["ok"] = ok;
    envelope[ok ? "value" : "error"] = std::move(value);
    std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
    // With the event loop gone there is no page left to answer.
    (void)run_on_main(
        ApplicationHandle(app_.lock()),
        [send = std::move(send_), text = std::move(text)]() mutable { send(std::move(text)); });
  }

  bool answered() const { return answered_; }

 private:
  std::weak_ptr<AppState> app_;
  std::function<void(std::string)> send_;
  std::atomic<bool> answered_{false};
};

void ReplyChannel::resolve(Json value) const {
  if (state_) state_->answer(true, std::move(value));
}
void ReplyChannel::reject(Json failure) const {
  if (state_) state_->answer(false, std::move(failure));
}
bool ReplyChannel::answered() const { return state_ && state_->answered(); }

ReplyChannel make_reply_channel(AppState& app, std::function<void(std::string answer)> send) {
  return ReplyChannel(std::make_shared<ReplyChannelState>(app.weak_from_this(), std::move(send)));
}

void reply_to_command(const CommandRequest& request, Json value) {
  request.reply.resolve(std::move(value));
}

void reply_failure(const CommandRequest& request, std::string_view failure) {
  request.reply.reject(Json(std::string(failure)));
}

const Json* find_json_argument(const CommandRequest& request, std::string_view key) {
  const Json* arguments = std::get_if<Json>(&request.arguments);
  return arguments ? get_json_member(*arguments, key) : nullptr;
}

namespace {

std::string argument_failure(std::string_view command, std::string_view key,
                             const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + reason;
}

// The value of `key`, or the failure text for a missing key or a bytes payload.
Result<const Json*> find_argument(const CommandRequest& request, std::string_view command,
                                  std::string_view key) {
  if (std::holds_alternative<std::string>(request.arguments)) {
    return make_error(argument_failure(command, key,
                                       "command " + std::string(command) +
                                           " expected a value for key " + std::string(key) +
                                           " but the IPC call used a bytes payload"));
  }
  const Json* value = find_json_argument(request, key);
  if (!value) {
    return make_error(argument_failure(command, key,
                                       "command " + std::string(command) +
                                           " missing required key " + std::string(key)));
  }
  return value;
}

}  // namespace

template <>
Result<ApplicationHandle> extract_command_argument<ApplicationHandle>(const CommandRequest& request,
                                                                      std::string_view,
                                                                      std::string_view) {
  return request.webview.app();
}

template <>
Result<std::string> extract_command_argument<std::string>(const CommandRequest& request,
                                                          std::string_view command,
                                                          std::string_view key) {
  auto value = find_argument(request, command, key);
  if (!value) return value.error();
  if (!value.value()->is_string()) {
    return make_error(
        argument_failure(command, key, invalid_type_text(*value.value(), "a string")));
  }
  return value.value()->get<std::string>();
}

template <>
Result<bool> extract_command_argument<bool>(const CommandRequest& request, std::string_view command,
                                            std::string_view key) {
  auto value = find_argument(request, command, key);
  if (!value) return value.error();
  if (!value.value()->is_boolean()) {
    return make_error(
        argument_failure(command, key, invalid_type_text(*value.value(), "a boolean")));
  }
  return value.value()->get<bool>();
}

namespace {

std::optional<std::string> decode_base64(std::string_view text) {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    auto index = alphabet.find(c);
    if (index == std::string_view::npos) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(index);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

constexpr std::string_view plugin_prefix = "plugin:";

// Constant-time comparison of the bridge key, so timing tells a page nothing about it.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// The handler is taken out of the plug-in store, so that it may add plug-ins while it runs.
PluginCommandHandler plugin_command_handler(AppState& app, std::string_view name) {
  std::lock_guard lock(app.plugins_mutex);
  for (const auto& plugin : app.plugins) {
    if (plugin->name == name) return plugin->on_command;
  }
  return {};
}

void route_plugin_command(AppState& app, CommandRequest request) {
  std::string_view rest = std::string_view(request.name).substr(plugin_prefix.size());
  auto bar = rest.find('|');
  std::string plugin_name(rest.substr(0, bar));
  std::string command(bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1));

  PageOrigin origin;
  if (request.sender) origin = classify_page_origin(*request.sender, app.config.start_address);
  auto grants =
      find_matching_grants(app.config.permissions, request.name, request.webview.window_label(),
                           request.webview.label(), origin);
  if (!request.sender || !grants) {
    reply_failure(request, "Command " + request.name + " not allowed by ACL");
    return;
  }
  request.permissions = std::move(grants);
  if (PluginCommandHandler handler = plugin_command_handler(app, plugin_name);
      handler && handler(command, request)) {
    return;
  }
  reply_failure(request, "Command " + request.name + " not found");
}

}  // namespace

void receive_page_command(AppState& app, const WebviewHandle& webview, std::string_view message,
                          const std::optional<Url>& sender, ReplyChannel reply) {
  // The bridge writes the key first; text without it is thrown away unread. The key is no secret
  // from the document's scripts, which can watch the event that carries it, so a keyed message
  // is still whatever a page cares to write, and is read with the same care.
  const std::string start = "{\"key\":\"" + app.bridge_key + "\"";
  if (!same_key(message.substr(0, start.size()), start)) {
    reply.reject("the command bridge refused this message: it does not begin with the bridge key");
    return;
  }
  JsonReading reading = read_json_within_limit(message);
  if (reading.outcome == JsonReading::Outcome::TooDeep) {
    reply.reject("the command bridge refused this message: " + json_nesting_error());
    return;
  }
  Json& parsed = reading.value;
  const Json* key = get_json_member(parsed, "key");
  if (!parsed.is_object()) {
    reply.reject("the command bridge refused this message: it is not a JSON object");
    return;
  }
  // A second "key" member would be the one the reader keeps.
  if (!key || !key->is_string() || !same_key(key->get_ref<const std::string&>(), app.bridge_key)) {
    reply.reject("the command bridge refused this message: it holds another key");
    return;
  }
  const Json* cmd = get_json_member(parsed, "cmd");
  if (!cmd || !cmd->is_string()) {
    reply.reject("malformed command message: no command name");
    return;
  }
  CommandRequest request;
  request.name = cmd->get<std::string>();
  request.webview = webview;
  request.reply = std::move(reply);
  request.sender = sender;
  // Sent by a document the web view no longer shows, or by none of its documents: nothing runs.
  if (!sender) {
    reply_failure(request, "Command " + request.name + " not allowed by ACL");
    return;
  }
  if (const Json* doc = get_json_member(parsed, "doc"); doc && doc->is_string()) {
    request.document = doc->get<std::string>();
  }
  if (const Json* bytes = get_json_member(parsed, "bytes")) {
    std::optional<std::string> decoded;
    if (bytes->is_string()) decoded = decode_base64(bytes->get_ref<const std::string&>());
    if (!decoded) {
      reply_failure(request, "malformed command message: the bytes payload is not base64");
      return;
    }
    request.arguments = std::move(*decoded);
  } else if (auto args = parsed.find("args"); args != parsed.end()) {
    request.arguments = std::move(*args);
  } else {
    request.arguments = Json::object();
  }

  if (request.name.starts_with(plugin_prefix)) {
    route_plugin_command(app, std::move(request));
    return;
  }
  // The application declares no permissions of its own, so its commands reach the dispatcher
  // from every page; only plug-in commands are checked above.
  if (has_application_manifest(app.config.permissions)) {
    auto grants = find_matching_grants(app.config.permissions, request.name, webview.window_label(),
                                       webview.label(), PageOrigin{});
    if (!grants) {
      reply_failure(request, "Command " + request.name + " not allowed by ACL");
      return;
    }
  }
  ReplyChannel pending = request.reply;
  std::string name = request.name;
  bool handled = app.dispatcher && app.dispatcher(std::move(request));
  if (!handled) pending.reject("Command " + name + " not found");
}

}  // namespace shell
