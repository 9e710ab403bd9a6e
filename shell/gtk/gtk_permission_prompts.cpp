// The site's requests for the location, notifications, the camera and the microphone. The site's
// own pages (same scheme, host and port as the start address) ask the user; the answer holds for
// that origin and kind until the program ends. Any other origin is refused without a question.
//
// WebKit does not say which document asked, so the requester is the view's last committed
// document: the view's address already names the next page while a navigation is provisional,
// and a page of another origin that starts a navigation to the site must not ask in its name.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gtk_browsing.hpp"
#include "shell/permissions.hpp"

namespace shell::gtk {

namespace {

enum class Kind { Location, Notifications, Camera, Microphone, CameraAndMicrophone };

struct Committed {
  AppState* app = nullptr;
  std::optional<Url> address;
};

using DecisionKey = std::pair<std::string, Kind>;

struct Prompt {
  DecisionKey key;
  std::vector<WebKitPermissionRequest*> requests;
  bool answered = false;
};

// Main thread only; kept for the run.
std::map<DecisionKey, bool>& decisions() {
  static std::map<DecisionKey, bool> table;
  return table;
}

std::map<DecisionKey, Prompt*>& open_prompts() {
  static std::map<DecisionKey, Prompt*> table;
  return table;
}

std::string origin_key(const Url& url) { return url.protocol() + "//" + url.host(); }

std::optional<Kind> kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return Kind::Location;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return Kind::Notifications;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    bool video = webkit_user_media_permission_is_for_video_device(media);
    bool audio = webkit_user_media_permission_is_for_audio_device(media);
    if (video && audio) return Kind::CameraAndMicrophone;
    if (video) return Kind::Camera;
    if (audio) return Kind::Microphone;
  }
  return std::nullopt;
}

// The question for each kind, with the host put in by the caller (as plain text: a message
// dialog's text is not markup).
std::pair<const char*, const char*> question(Kind kind) {
  switch (kind) {
  case Kind::Location:
    return {"想要获取您的位置。", "wants to know your location."};
  case Kind::Notifications:
    return {"想要向您发送通知。", "wants to show you notifications."};
  case Kind::Camera:
    return {"想要使用您的摄像头。", "wants to use your camera."};
  case Kind::Microphone:
    return {"想要使用您的麦克风。", "wants to use your microphone."};
  case Kind::CameraAndMicrophone:
    return {"想要使用您的摄像头和麦克风。", "wants to use your camera and microphone."};
  }
  return {"", ""};
}

// Camera and microphone together are allowed when both are; either one refused refuses both.
std::optional<bool> known_decision(const DecisionKey& key) {
  auto& table = decisions();
  if (key.second == Kind::CameraAndMicrophone) {
    auto camera = table.find({key.first, Kind::Camera});
    auto microphone = table.find({key.first, Kind::Microphone});
    if (camera != table.end() && !camera->second) return false;
    if (microphone != table.end() && !microphone->second) return false;
    if (camera != table.end() && microphone != table.end()) return true;
    return std::nullopt;
  }
  auto found = table.find(key);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

void remember(const DecisionKey& key, bool allow) {
  if (key.second == Kind::CameraAndMicrophone) {
    decisions()[{key.first, Kind::Camera}] = allow;
    decisions()[{key.first, Kind::Microphone}] = allow;
  } else {
    decisions()[key] = allow;
  }
}

void answer(WebKitPermissionRequest* request, bool allow) {
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

void finish(Prompt& prompt, bool allow) {
  if (prompt.answered) return;
  prompt.answered = true;
  open_prompts().erase(prompt.key);
  for (WebKitPermissionRequest* request : prompt.requests) {
    answer(request, allow);
    g_object_unref(request);
  }
  prompt.requests.clear();
}

void on_prompt_response(GtkDialog* dialog, gint response, gpointer data) {
  auto& prompt = *static_cast<Prompt*>(data);
  if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT) {
    bool allow = response == GTK_RESPONSE_ACCEPT;
    remember(prompt.key, allow);
    finish(prompt, allow);
  } else {
    finish(prompt, false);  // dismissed: refused this time, asked again next time
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void ask(WebKitWebView* view, const Url& origin, const DecisionKey& key,
         WebKitPermissionRequest* request) {
  auto& prompts = open_prompts();
  if (auto open = prompts.find(key); open != prompts.end()) {
    open->second->requests.push_back(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
    return;
  }
  auto* prompt = new Prompt{key, {WEBKIT_PERMISSION_REQUEST(g_object_ref(request))}};
  prompts[key] = prompt;

  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  auto [chinese, english] = question(key.second);
  std::string host = origin.host();
  std::string primary = host + " " + chinese;
  std::string secondary = host + " " + english;
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", primary.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "权限请求 · Permission request");
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "拒绝 · _Deny", GTK_RESPONSE_REJECT, "允许 · _Allow",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  g_signal_connect(dialog, "response", G_CALLBACK(on_prompt_response), prompt);
  // A dialog that goes with its window refuses what it asked about.
  g_signal_connect_swapped(dialog, "destroy", G_CALLBACK(+[](Prompt* data) {
                             finish(*data, false);
                             delete data;
                           }),
                           prompt);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  auto& committed = *static_cast<Committed*>(data);
  std::optional<Kind> kind = kind_of(request);
  if (!kind) return FALSE;  // other requests keep the engine's own handling
  if (!committed.address ||
      !classify_page_origin(*committed.address, committed.app->config.start_address).local) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  DecisionKey key{origin_key(*committed.address), *kind};
  if (auto known = known_decision(key)) {
    answer(request, *known);
    return TRUE;
  }
  ask(view, *committed.address, key, request);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& committed = *static_cast<Committed*>(data);
  committed.address.reset();
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri) return;
  if (auto url = Url::parse(uri)) committed.address = url.value();
}

}  // namespace

void add_permission_prompts(AppState& app, WebKitWebView* view) {
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
  auto* committed = new Committed{&app, std::nullopt};
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), committed);
  g_signal_connect_data(
      view, "permission-request", G_CALLBACK(on_permission_request), committed,
      [](gpointer closure_data, GClosure*) { delete static_cast<Committed*>(closure_data); },
      G_CONNECT_DEFAULT);
}

}  // namespace shell::gtk
