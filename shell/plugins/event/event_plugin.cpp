// The "event" plug-in: pages register listeners for named events; the program (or a page) emits
// events, which are delivered by running a small script in each web view that has listeners.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app_state.hpp"
#include "core_plugins.hpp"
#include "shell/runtime.hpp"

namespace shell {

// Walks the name one code point at a time with ICU's U8_NEXT, accepting '-', '/', ':', '_', any
// Alphabetic code point and any decimal, letter or other number; "app:ready" and "状態/1" pass,
// while "", "a b" and "a.b" fail.
bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  std::int32_t offset = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  auto length = static_cast<std::int32_t>(name.size());
  while (offset < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    // U8_NEXT yields a negative code point for an ill-formed or truncated sequence.
    if (c < 0) return false;  // not UTF-8
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) continue;
    auto type = u_charType(c);
    if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) {
      continue;
    }
    return false;
  }
  return true;
}

namespace {

constexpr std::string_view illegal_event_name =
    "only alphanumeric, '-', '/', ':', '_' permitted for event names";

// The default filter, used by plain emit and by emit_to_all_webviews.
bool every_webview(const WebviewState&) { return true; }

// Listeners of documents that may still come back from the page cache are kept; older ones go.
constexpr std::size_t documents_kept_per_webview = 8;

// The shared_ptr keeps the web view alive from when the listener lock is released until the main
// thread runs the script.
struct Delivery {
  std::shared_ptr<WebviewState> webview;
  std::string script;
};

// Under listeners_mutex: records that `document` of `webview` listens, and forgets the listeners
// of the web view's documents that are too far back to be restored.
void note_listening_document(AppState& app, WebviewState& webview, const std::string& document) {
  // Erasing before appending moves a repeat to the back, so the list holds distinct documents in
  // order of their latest registration, at most eight.
  auto& documents = webview.listening_documents;
  std::erase(documents, document);
  documents.push_back(document);
  if (documents.size() <= documents_kept_per_webview) return;
  // A ninth distinct document drops the front one and erases its listeners in this web view, along
  // with every listener whose web view no longer exists.
  std::string oldest = documents.front();
  documents.erase(documents.begin());
  std::erase_if(app.listeners, [&](const EventListener& listener) {
    auto owner = listener.webview.lock();
    return !owner || (owner.get() == &webview && listener.document == oldest);
  });
}

// Listener id 3, handler 7, event "ready", payload {"a":1} and document "d" give
// runCallback(7,{"event":"ready","id":3,"payload":{"a":1}},"d"). The payload is inserted verbatim,
// so it must already be JSON text.
std::string delivery_script(const EventListener& listener, std::string_view event,
                            std::string_view payload) {
  // The event object is written as JSON text, which is also a valid script expression.
  std::string object = "{\"event\":" + Json(std::string(event)).dump() +
                       ",\"id\":" + std::to_string(listener.id) +
                       ",\"payload\":" + std::string(payload) + "}";
  // The bridge runs the callback only in the document that registered it.
  return "(function(){var b=window.__ZENTROVA_INTERNALS__;if(b&&b.runCallback)b.runCallback(" +
         std::to_string(listener.handler) + "," + object + "," + Json(listener.document).dump() +
         ");})();";
}

// Main thread.
void run_deliveries(const std::vector<Delivery>& deliveries) {
  // Web views whose platform object is gone are skipped without error.
  for (const auto& delivery : deliveries) {
    if (delivery.webview->platform) delivery.webview->platform->evaluate_script(delivery.script);
  }
}

// `accepts` chooses the listeners that get the event (by their web view).
Status emit_event(AppState& app, std::string_view event, std::string_view payload,
                  const std::function<bool(const WebviewState&)>& accepts) {
  // The name is checked before any lock is taken, so a bad name fails even when nobody listens.
  if (!is_valid_event_name(event)) {
    return make_error(std::string(illegal_event_name) + ": " + std::string(event));
  }
  std::vector<Delivery> deliveries;
  {
    // Scripts are built under the lock but run only after it is released, on the main thread.
    std::lock_guard lock(app.listeners_mutex);
    for (const auto& listener : app.listeners) {
      if (listener.event != event) continue;
      auto webview = listener.webview.lock();
      if (!webview || !accepts(*webview)) continue;
      deliveries.push_back({webview, delivery_script(listener, event, payload)});
    }
  }
  // Nothing to deliver counts as success and posts nothing to the main thread.
  if (deliveries.empty()) return Status::success();
  Status posted = run_on_main(ApplicationHandle(app.shared_from_this()),
                              [deliveries = std::move(deliveries)] { run_deliveries(deliveries); });
  // Only a failure to post is reported; what the scripts do in the page is not.
  if (!posted) {
    return make_error("failed to deliver event `" + std::string(event) +
                      "`: " + posted.error().message);
  }
  return Status::success();
}

bool listen(AppState& app, CommandRequest& request) {
  auto event = extract_command_argument<std::string>(request, "listen", "event");
  // Returning true after the failure reply marks the command as handled.
  if (!event) return reply_failure(request, event.error().message), true;
  if (!is_valid_event_name(event.value())) {
    reply_failure(request, illegal_event_name);
    return true;
  }
  const Json* handler = find_json_argument(request, "handler");
  // The handler must be an unsigned JSON number; it becomes the callback id named in the delivery
  // script.
  if (!handler || !handler->is_number_unsigned()) {
    reply_failure(request, "invalid args `handler` for command `listen`: expected a callback id");
    return true;
  }
  const Json* target = find_json_argument(request, "target");
  // The target is only checked for being an object with a "kind" member; nothing else here reads
  // it.
  if (!target || !target->is_object() || !get_json_member(*target, "kind")) {
    reply_failure(request, "invalid args `target` for command `listen`: expected an event target");
    return true;
  }
  auto webview = request.webview.state();
  std::uint32_t id = 0;
  {
    std::lock_guard lock(app.listeners_mutex);
    // The id is taken under the lock, so ids stay distinct across web views.
    id = app.next_listener_id++;
    note_listening_document(app, *webview, request.document);
    app.listeners.push_back(
        EventListener{id, event.value(), webview, request.document, handler->get<std::uint64_t>()});
  }
  reply_to_command(request, id);
  return true;
}

bool unlisten(AppState& app, CommandRequest& request) {
  auto event = extract_command_argument<std::string>(request, "unlisten", "event");
  if (!event) return reply_failure(request, event.error().message), true;
  const Json* id = find_json_argument(request, "eventId");
  if (!id || !id->is_number_unsigned()) {
    reply_failure(request, "invalid args `eventId` for command `unlisten`: expected a listener id");
    return true;
  }
  auto webview = request.webview.state();
  {
    std::lock_guard lock(app.listeners_mutex);
    // Removes only a listener that matches the id, the event name and the asking web view; an
    // unknown id still gets a success reply.
    std::erase_if(app.listeners, [&](const EventListener& listener) {
      return listener.id == id->get<std::uint64_t>() && listener.event == event.value() &&
             listener.webview.lock() == webview;
    });
  }
  reply_to_command(request);
  return true;
}

bool emit(AppState& app, CommandRequest& request, bool targeted) {
  std::string_view command = targeted ? "emit_to" : "emit";
  auto event = extract_command_argument<std::string>(request, command, "event");
  if (!event) return reply_failure(request, event.error().message), true;
  const Json* payload = find_json_argument(request, "payload");
  // A missing payload is sent as null; any other JSON value is written compactly into the script.
  std::string payload_text = payload ? to_compact_json(*payload) : "null";
  std::function<bool(const WebviewState&)> accepts = every_webview;
  if (targeted) {
    const Json* target = find_json_argument(request, "target");
    const Json* label = target ? get_json_member(*target, "label") : nullptr;
    if (!label || !label->is_string()) {
      reply_failure(request,
                    "invalid args `target` for command `emit_to`: expected a labelled target");
      return true;
    }
    std::string wanted = label->get<std::string>();
    // The label matches a web view's own label or its window's label, so naming a window reaches
    // every web view whose window_label equals it.
    accepts = [wanted](const WebviewState& webview) {
      return webview.label == wanted || webview.window_label == wanted;
    };
  }
  // The event name is checked inside emit_event, which reports it as a failure.
  Status emitted = emit_event(app, event.value(), payload_text, accepts);
  if (!emitted) {
    reply_failure(request, emitted.error().message);
  } else {
    reply_to_command(request);
  }
  return true;
}

}  // namespace

Status emit_to_all_webviews(const ApplicationHandle& app, std::string_view event,
                            const std::function<void(std::string& writer)>& write_payload) {
  // The caller fills an empty string, which must be JSON text because emit_event inserts it
  // verbatim.
  std::string payload;
  write_payload(payload);
  return emit_event(*app.state(), event, payload, every_webview);
}

PluginDefinition build_event_plugin() {
  PluginDefinition plugin;
  plugin.name = "event";
  plugin.on_command = [](std::string_view command, CommandRequest& request) {
    auto app = request.webview.app().state();
    // Without application state no command is claimed.
    if (!app) return false;
    if (command == "listen") return listen(*app, request);
    if (command == "unlisten") return unlisten(*app, request);
    if (command == "emit") return emit(*app, request, false);
    if (command == "emit_to") return emit(*app, request, true);
    // Unknown commands return false, so this plug-in does not answer them.
    return false;
  };
  return plugin;
}

}  // namespace shell
