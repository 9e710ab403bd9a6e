// Downloads on WebKitGTK: responses the engine cannot show become downloads, each is written into
// a private folder inside the user's download folder and moved to a free name only once complete,
// and the download bar under the web view shows and controls them.
//
// WebKit's own destination handling is never used: with an existing file at the suggested name
// it fails the download and its clean-up then removes the file that was there, the user's own.
#include <dirent.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "download_names.hpp"
#include "download_starter.hpp"
#include "gtk_backend.hpp"
#include "shell/runtime.hpp"

namespace shell::gtk {

namespace {

using detail::Placement;

enum class TransferState { running, done, failed, cancelled };

struct Bar;

struct Transfer {
  WebKitDownload* download = nullptr;  // our reference, until it finished
  std::string name;                    // cleaned, before numbering
  std::string folder;
  std::string private_folder;    // ours alone: nothing of the user's can be in it
  int private_folder_lock = -1;  // held while the folder may still be in use
  std::string partial;           // where WebKit writes, inside private_folder
  std::string saved;             // the complete file's path
  TransferState state = TransferState::running;
  std::string reason;
  Bar* bar = nullptr;
  GtkWidget* row = nullptr;
  GtkWidget* label = nullptr;
  GtkWidget* progress = nullptr;
  GtkWidget* status = nullptr;
  GtkWidget* cancel = nullptr;
  GtkWidget* open = nullptr;
  GtkWidget* show = nullptr;
};

struct Bar {
  GtkWidget* widget = nullptr;
  GtkWidget* scroller = nullptr;
  GtkWidget* rows = nullptr;
  GtkWindow* window = nullptr;
  GtkWidget* question = nullptr;  // the close question while it is shown
};

std::vector<std::unique_ptr<Transfer>> transfers;
std::vector<Bar*> bars;

std::string download_folder() {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (special && *special) return special;
  return std::string(g_get_home_dir()) + "/Downloads";
}

// A private folder is `private_prefix` and six letters or digits (g_mkdtemp's). Whoever made one
// holds an exclusive flock on it for as long as a download may still write there; it is made
// under a name ending in "~" and renamed only once locked, so no folder of that name is ever
// unlocked while its process runs.
constexpr std::string_view private_prefix = ".zentrova-download-";

bool is_private_folder_name(std::string_view name) {
  if (!name.starts_with(private_prefix) || name.size() != private_prefix.size() + 6) return false;
  name.remove_prefix(private_prefix.size());
  return std::ranges::all_of(name, [](char c) { return g_ascii_isalnum(c); });
}

// A new private folder inside `folder`, locked; its lock's descriptor goes to `lock`. Where the
// file system takes no flock (NFS emulates it with locks that a read-only descriptor cannot
// take), the folder goes unlocked, and no start can take its lock to remove it either.
std::optional<std::string> make_private_folder(const std::string& folder, int& lock) {
  std::string pattern = folder + "/" + std::string(private_prefix) + "XXXXXX~";
  if (!g_mkdtemp_full(pattern.data(), 0700)) return std::nullopt;
  std::string path = pattern.substr(0, pattern.size() - 1);
  int fd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) (void)flock(fd, LOCK_EX | LOCK_NB);
  if (fd >= 0 &&
      (renameat2(AT_FDCWD, pattern.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0 ||
       ((errno == EINVAL || errno == ENOSYS) && rename(pattern.c_str(), path.c_str()) == 0))) {
    lock = fd;
    return path;
  }
  int error = errno;
  if (fd >= 0) close(fd);
  (void)rmdir(pattern.c_str());
  errno = error;
  return std::nullopt;
}

// Unlinks what the folder `fd` holds (files only; WebKit makes no folders in it).
void unlink_entries(int fd) {
  int listing = dup(fd);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) close(listing);
    return;
  }
  rewinddir(dir);
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") (void)unlinkat(fd, entry->d_name, 0);
  }
  closedir(dir);
}

// Removes the private folder and whatever WebKit left in it; WebKit may still be closing its
// intermediate file when the download's end is reported, so a folder that is not yet empty is
// tried again a few times. The lock goes with the folder.
struct Sweep {
  std::string folder;
  int lock;
  int tries_left;
};

bool sweep_once(const Sweep& sweep) {
  if (sweep.lock >= 0) unlink_entries(sweep.lock);
  return rmdir(sweep.folder.c_str()) == 0 || errno == ENOENT;
}

void remove_private_folder(std::string& folder, int& lock) {
  if (folder.empty()) return;
  auto* sweep = new Sweep{folder, lock, 20};
  folder.clear();
  lock = -1;
  auto end = [](gpointer data) {
    auto* ended = static_cast<Sweep*>(data);
    if (ended->lock >= 0) close(ended->lock);
    delete ended;
  };
  if (sweep_once(*sweep)) {
    end(sweep);
    return;
  }
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 250,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Sweep*>(data);
        return sweep_once(*pending) || --pending->tries_left <= 0 ? G_SOURCE_REMOVE
                                                                  : G_SOURCE_CONTINUE;
      },
      sweep, end);
}

// The private folders in `folder` that a process killed mid-download left behind: ours by name,
// a real folder of this user's, and nobody holds its lock. Anything else stays as it is.
void remove_stale_private_folders(const std::string& folder) {
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return;
  std::vector<std::string> stale;
  while (const char* entry = g_dir_read_name(dir)) {
    if (is_private_folder_name(entry)) stale.push_back(folder + "/" + entry);
  }
  g_dir_close(dir);
  for (const std::string& path : stale) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlink_entries(fd);
      if (rmdir(path.c_str()) == 0) print_line("stale download folder removed: " + path);
    }
    close(fd);
  }
}

// Moves `from` to `to` unless `to` exists; never replaces anything.
Placement move_without_replacing(const std::string& from, const std::string& to, int& error) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Placement::placed;
  }
  if (errno == EEXIST) return Placement::taken;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    error = errno;
    return Placement::failed;
  }
  // A file system without RENAME_NOREPLACE: a new hard link never replaces either.
  if (link(from.c_str(), to.c_str()) == 0) {
    (void)unlink(from.c_str());
    return Placement::placed;
  }
  if (errno == EEXIST) return Placement::taken;
  if (errno != EPERM && errno != EOPNOTSUPP) {
    error = errno;
    return Placement::failed;
  }
  // Nor hard links (FAT and the like): an empty file created exclusively reserves the name, and
  // the rename replaces only that file of ours.
  int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return Placement::taken;
    error = errno;
    return Placement::failed;
  }
  close(fd);
  if (rename(from.c_str(), to.c_str()) != 0) {
    error = errno;
    (void)unlink(to.c_str());
    return Placement::failed;
  }
  return Placement::placed;
}

std::string size_text(guint64 bytes) {
  char* text = g_format_size(bytes);
  std::string result(text);
  g_free(text);
  return result;
}

void set_status(Transfer& transfer, const std::string& text, bool problem = false) {
  if (!transfer.status) return;
  if (problem) {
    char* escaped = g_markup_escape_text(text.c_str(), -1);
    std::string markup = std::string("<span foreground=\"#b3261e\">") + escaped + "</span>";
    g_free(escaped);
    gtk_label_set_markup(GTK_LABEL(transfer.status), markup.c_str());
  } else {
    gtk_label_set_text(GTK_LABEL(transfer.status), text.c_str());
  }
}

// Shows the row as the transfer's state now is.
void refresh_row(Transfer& transfer) {
  if (!transfer.row) return;
  std::string shown = transfer.name;
  if (!transfer.saved.empty()) shown = transfer.saved.substr(transfer.saved.rfind('/') + 1);
  if (!shown.empty()) gtk_label_set_text(GTK_LABEL(transfer.label), shown.c_str());
  bool running = transfer.state == TransferState::running;
  gtk_widget_set_visible(transfer.progress, running);
  gtk_widget_set_visible(transfer.cancel, running);
  gtk_widget_set_visible(transfer.open, transfer.state == TransferState::done);
  gtk_widget_set_visible(transfer.show, transfer.state == TransferState::done);
  switch (transfer.state) {
  case TransferState::running: {
    guint64 received = webkit_download_get_received_data_length(transfer.download);
    WebKitURIResponse* response = webkit_download_get_response(transfer.download);
    guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
    if (total > 0) {
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(transfer.progress),
                                    webkit_download_get_estimated_progress(transfer.download));
      set_status(transfer, size_text(received) + " / " + size_text(total));
    } else {
      gtk_progress_bar_pulse(GTK_PROGRESS_BAR(transfer.progress));
      set_status(transfer, size_text(received));
    }
    break;
  }
  case TransferState::done: {
    GStatBuf info;
    std::string size = g_stat(transfer.saved.c_str(), &info) == 0
                           ? " · " + size_text(static_cast<guint64>(info.st_size))
                           : "";
    set_status(transfer, "已完成 Done" + size);
    break;
  }
  case TransferState::failed:
    set_status(transfer, "失败 Failed: " + transfer.reason, true);
    break;
  case TransferState::cancelled:
    set_status(transfer, "已取消 Cancelled");
    break;
  }
}

void release_download(Transfer& transfer) {
  if (!transfer.download) return;
  g_signal_handlers_disconnect_by_data(transfer.download, &transfer);
  g_object_unref(transfer.download);
  transfer.download = nullptr;
}

void end_transfer(Transfer& transfer, TransferState state, std::string reason = {}) {
  if (transfer.state != TransferState::running) return;
  refresh_row(transfer);  // the last progress, before the bar and buttons change
  transfer.state = state;
  transfer.reason = std::move(reason);
  remove_private_folder(transfer.private_folder, transfer.private_folder_lock);
  std::string shown = transfer.name.empty() ? "download" : transfer.name;
  if (state == TransferState::failed)
    print_line("download failed: " + shown + ": " + transfer.reason);
  if (state == TransferState::cancelled) print_line("download cancelled: " + shown);
  if (state == TransferState::done) print_line("download saved: " + transfer.saved);
  refresh_row(transfer);
}

// Ends a running transfer on our side and has WebKit stop it; WebKit's own report of the
// cancellation is not waited for.
void stop_transfer(Transfer& transfer, TransferState state, std::string reason = {}) {
  if (transfer.state != TransferState::running) return;
  WebKitDownload* download = transfer.download;
  g_object_ref(download);
  end_transfer(transfer, state, std::move(reason));
  release_download(transfer);
  webkit_download_cancel(download);
  g_object_unref(download);
}

void cancel_transfer(Transfer& transfer) { stop_transfer(transfer, TransferState::cancelled); }

std::size_t running_count() {
  std::size_t count = 0;
  for (const auto& transfer : transfers)
    count += transfer->state == TransferState::running;
  return count;
}

void cancel_all() {
  for (const auto& transfer : transfers)
    cancel_transfer(*transfer);
}

void open_uri_of(const std::string& path) {
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    print_error_line(std::string("cannot open ") + uri + ": " + (error ? error->message : ""));
    if (error) g_error_free(error);
  }
  g_free(uri);
}

// The file manager selects the file when it offers FileManager1 on the session bus; otherwise the
// folder opens in the default application for folders.
void show_in_folder(const std::string& path, const std::string& folder) {
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  GDBusConnection* bus =
      uri && has_session_bus() ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr) : nullptr;
  if (!bus) {
    g_free(uri);
    open_uri_of(folder);
    return;
  }
  const char* items[] = {uri, nullptr};
  auto* fallback = new std::string(folder);
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> folder_path(static_cast<std::string*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply) {
          g_variant_unref(reply);
        } else {
          open_uri_of(*folder_path);
        }
      },
      fallback);
  g_object_unref(bus);
  g_free(uri);
}

GtkWidget* row_button(const char* text, const char* tip, GCallback callback, Transfer& transfer) {
  GtkWidget* button = gtk_button_new_with_label(text);
  gtk_widget_set_tooltip_text(button, tip);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  g_signal_connect(button, "clicked", callback, &transfer);
  return button;
}

void add_row(Bar& bar, Transfer& transfer) {
  transfer.bar = &bar;
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_margin_start(row, 8);
  gtk_widget_set_margin_end(row, 8);
  transfer.row = row;
  transfer.label = gtk_label_new("…");
  gtk_label_set_ellipsize(GTK_LABEL(transfer.label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(transfer.label), 48);
  gtk_label_set_xalign(GTK_LABEL(transfer.label), 0);
  gtk_box_pack_start(GTK_BOX(row), transfer.label, FALSE, FALSE, 0);
  transfer.progress = gtk_progress_bar_new();
  gtk_widget_set_size_request(transfer.progress, 160, -1);
  gtk_widget_set_valign(transfer.progress, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(row), transfer.progress, FALSE, FALSE, 0);
  transfer.status = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(transfer.status), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(transfer.status), 0);
  gtk_box_pack_start(GTK_BOX(row), transfer.status, TRUE, TRUE, 0);
  transfer.show = row_button("在文件夹中显示 Show in folder", "打开所在文件夹",
                             G_CALLBACK(+[](GtkButton*, gpointer data) {
                               auto& t = *static_cast<Transfer*>(data);
                               show_in_folder(t.saved, t.folder);
                             }),
                             transfer);
  gtk_box_pack_end(GTK_BOX(row), transfer.show, FALSE, FALSE, 0);
  transfer.open =
      row_button("打开 Open", "用默认应用打开", G_CALLBACK(+[](GtkButton*, gpointer data) {
                   open_uri_of(static_cast<Transfer*>(data)->saved);
                 }),
                 transfer);
  gtk_box_pack_end(GTK_BOX(row), transfer.open, FALSE, FALSE, 0);
  transfer.cancel = row_button("取消 Cancel", "取消下载，已下载的部分会被删除",
                               G_CALLBACK(+[](GtkButton*, gpointer data) {
                                 cancel_transfer(*static_cast<Transfer*>(data));
                               }),
                               transfer);
  gtk_box_pack_end(GTK_BOX(row), transfer.cancel, FALSE, FALSE, 0);
  g_signal_connect(row, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto& t = *static_cast<Transfer*>(data);
                     t.row = t.label = t.progress = t.status = t.cancel = t.open = t.show = nullptr;
                     t.bar = nullptr;
                   }),
                   &transfer);
  // The newest row comes first and the list is scrolled to it, so it is in view however many
  // rows the bar holds, with its Cancel button.
  gtk_box_pack_start(GTK_BOX(bar.rows), row, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(bar.rows), row, 0);
  gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(bar.scroller)),
                           0);
  gtk_widget_show_all(row);
  gtk_widget_show(bar.widget);
  refresh_row(transfer);
}

Bar* bar_for(WebKitDownload* download) {
  if (bars.empty()) return nullptr;
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    for (Bar* bar : bars) {
      if (GTK_WIDGET(bar->window) == top) return bar;
    }
  }
  // Popups and other views without a bar of their own show their downloads in the first window.
  return bars.front();
}

Transfer* transfer_of(gpointer data) { return static_cast<Transfer*>(data); }

// The name the download is saved under, before numbering: the server's Content-Disposition,
// else what WebKit suggests (the download attribute of a link, or its own reading of the
// response), else the address's last segment.
std::string raw_name(WebKitDownload* download, const char* suggested) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* disposition =
      headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (disposition) {
    auto name = detail::content_disposition_filename(detail::undo_latin1_reading(disposition));
    if (name) return *name;
  }
  if (suggested && *suggested) return suggested;
  const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
  if (!uri) uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  return uri ? detail::url_file_name(uri) : std::string();
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
  Transfer& transfer = *transfer_of(data);
  transfer.name = detail::clean_file_name(raw_name(download, suggested));
  transfer.folder = download_folder();
  std::string problem;
  if (g_mkdir_with_parents(transfer.folder.c_str(), 0755) != 0) {
    problem = "cannot create the folder " + transfer.folder + ": " + g_strerror(errno);
  } else {
    auto made = make_private_folder(transfer.folder, transfer.private_folder_lock);
    if (!made) {
      problem = "cannot write in " + transfer.folder + ": " + g_strerror(errno);
    } else {
      transfer.private_folder = *made;
      transfer.partial = *made + "/" + transfer.name;
    }
  }
  char* uri =
      problem.empty() ? g_filename_to_uri(transfer.partial.c_str(), nullptr, nullptr) : nullptr;
  if (!uri) {
    if (problem.empty()) problem = "cannot name the file " + transfer.name;
    stop_transfer(transfer, TransferState::failed, problem);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  refresh_row(transfer);
  return TRUE;
}

void on_received_data(WebKitDownload*, guint64, gpointer data) { refresh_row(*transfer_of(data)); }

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  Transfer& transfer = *transfer_of(data);
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    end_transfer(transfer, TransferState::cancelled);
  } else {
    end_transfer(transfer, TransferState::failed, error ? error->message : "unknown error");
  }
}

// A body shorter than the length the server announced is a broken download, whatever the
// network layer made of it. A coded body's announced length is not the length of what is saved.
std::optional<std::string> incomplete(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (!response) return std::nullopt;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* coding =
      headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  if (coding && g_ascii_strcasecmp(coding, "identity") != 0) return std::nullopt;
  guint64 expected = webkit_uri_response_get_content_length(response);
  guint64 received = webkit_download_get_received_data_length(download);
  if (expected == 0 || expected == received) return std::nullopt;
  return "incomplete: " + std::to_string(received) + " of " + std::to_string(expected) +
         " bytes received";
}

void on_finished(WebKitDownload* download, gpointer data) {
  Transfer& transfer = *transfer_of(data);
  if (transfer.state == TransferState::running) {
    if (auto problem = incomplete(download)) {
      end_transfer(transfer, TransferState::failed, *problem);
    } else {
      int error = 0;
      auto placed = detail::place_under_free_name(transfer.name, [&](const std::string& name) {
        return move_without_replacing(transfer.partial, transfer.folder + "/" + name, error);
      });
      if (placed) {
        transfer.saved = transfer.folder + "/" + *placed;
        end_transfer(transfer, TransferState::done);
      } else {
        end_transfer(transfer, TransferState::failed,
                     std::string("cannot save in ") + transfer.folder + ": " +
                         (error ? g_strerror(error) : "no free name"));
      }
    }
  }
  release_download(transfer);
}

// Whether a gesture started a download: WebKit tells it only for the navigation actions a view
// decides, so each view keeps its latest ones, and a download's address is looked up among them.
struct Navigation {
  std::string uri;
  bool gesture;
};

struct RecentNavigations {
  std::deque<Navigation> entries;  // the newest last
};

constexpr const char* navigations_key = "zentrova-download-navigations";
constexpr std::size_t navigations_kept = 64;

gboolean on_note_navigation(WebKitWebView* view, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto* recent =
      static_cast<RecentNavigations*>(g_object_get_data(G_OBJECT(view), navigations_key));
  if (!uri || !recent) return FALSE;
  recent->entries.push_back({uri, webkit_navigation_action_is_user_gesture(action) != FALSE});
  if (recent->entries.size() > navigations_kept) recent->entries.pop_front();
  return FALSE;
}

bool started_by_gesture(WebKitDownload* download, const std::string& uri) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto* recent =
      view ? static_cast<RecentNavigations*>(g_object_get_data(G_OBJECT(view), navigations_key))
           : nullptr;
  if (!recent) return false;
  for (auto entry = recent->entries.rbegin(); entry != recent->entries.rend(); ++entry) {
    if (entry->uri == uri) return entry->gesture;
  }
  return false;
}

std::optional<std::string> drive_by_refusal(WebKitDownload* download, const std::string& uri,
                                            const Url& site) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return detail::download_refusal(started_by_gesture(download, uri),
                                  referer ? std::optional<std::string_view>(referer) : std::nullopt,
                                  uri, site);
}

// Long data: addresses are cut for the line that names them.
std::string shown_address(const std::string& uri) {
  constexpr std::size_t shown = 120;
  return uri.size() <= shown ? uri : uri.substr(0, shown) + "…";
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* requested = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string uri = requested ? requested : "";
  if (auto refusal = drive_by_refusal(download, uri, *static_cast<const Url*>(data))) {
    print_error_line("download refused: " + shown_address(uri) + ": " + *refusal);
    webkit_download_cancel(download);
    return;
  }
  auto owned = std::make_unique<Transfer>();
  Transfer& transfer = *owned;
  transfers.push_back(std::move(owned));
  transfer.download = WEBKIT_DOWNLOAD(g_object_ref(download));
  transfer.name = detail::clean_file_name(detail::url_file_name(uri));
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), &transfer);
  g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), &transfer);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), &transfer);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), &transfer);
  if (Bar* bar = bar_for(download)) add_row(*bar, transfer);
}

// Everything the engine cannot show is saved, as in a browser; WebKit's default would drop
// such a response (a zip without Content-Disposition) without a word. An attachment already
// becomes a download by default.
gboolean on_decide_response(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
  webkit_policy_decision_download(decision);
  return TRUE;
}

void on_question_answer(GtkDialog* dialog, gint answer, gpointer data) {
  Bar& bar = *static_cast<Bar*>(data);
  bar.question = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (answer != GTK_RESPONSE_ACCEPT) return;
  cancel_all();
  gtk_window_close(bar.window);
}

// Closing the window ends the program and so every download: with some running, the user is
// asked once, and the window stays open unless they choose to cancel them.
gboolean on_window_delete(GtkWidget*, GdkEvent*, gpointer data) {
  Bar& bar = *static_cast<Bar*>(data);
  std::size_t running = running_count();
  if (running == 0) return FALSE;
  if (bar.question) {
    gtk_window_present(GTK_WINDOW(bar.question));
    return TRUE;
  }
  GtkWidget* dialog = gtk_message_dialog_new(
      bar.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      "还有 %zu 个下载未完成\n%zu download(s) still running", running, running);
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "关闭窗口会取消这些下载，未完成的文件不会保留。\n"
      "Closing the window cancels them; their unfinished files are not kept.");
  gtk_window_set_title(GTK_WINDOW(dialog), "下载未完成 Downloads running");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "继续下载 _Keep downloading", GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "取消下载并关闭 _Cancel downloads and close",
                        GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  g_signal_connect(dialog, "response", G_CALLBACK(on_question_answer), &bar);
  bar.question = dialog;
  gtk_widget_show_all(dialog);
  return TRUE;
}

void on_bar_destroy(GtkWidget*, gpointer data) {
  auto* bar = static_cast<Bar*>(data);
  std::erase(bars, bar);
  if (bar->question) {
    g_signal_handlers_disconnect_by_data(bar->question, bar);
    gtk_widget_destroy(bar->question);
  }
  // The window is going without its close question (the program is ending): nothing
  // unfinished stays behind.
  if (bars.empty()) cancel_all();
  delete bar;
}

void on_dismiss(GtkButton*, gpointer data) {
  Bar& bar = *static_cast<Bar*>(data);
  bool running = false;
  for (const auto& transfer : transfers) {
    if (transfer->bar != &bar || !transfer->row) continue;
    if (transfer->state == TransferState::running) {
      running = true;
    } else {
      gtk_widget_destroy(transfer->row);
    }
  }
  if (!running) gtk_widget_hide(bar.widget);
}

}  // namespace

void watch_downloads(AppState& app, WebKitWebView* view) {
  // Once per web context: its downloads are reported by the context, not by the view.
  constexpr const char* watched_key = "zentrova-downloads-watched";
  WebKitWebContext* context = webkit_web_view_get_context(view);
  if (!g_object_get_data(G_OBJECT(context), watched_key)) {
    g_object_set_data(G_OBJECT(context), watched_key, GINT_TO_POINTER(1));
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started),
                     &app.config.start_address);
    remove_stale_private_folders(download_folder());
  }
  g_object_set_data_full(G_OBJECT(view), navigations_key, new RecentNavigations,
                         [](gpointer recent) { delete static_cast<RecentNavigations*>(recent); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_note_navigation), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_response), nullptr);
}

GtkWidget* create_download_bar(GtkWindow* window) {
  auto* bar = new Bar{};
  bar->window = window;
  GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  bar->widget = outer;
  gtk_box_pack_start(GTK_BOX(outer), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE,
                     0);
  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_margin_top(line, 4);
  gtk_widget_set_margin_bottom(line, 4);
  gtk_box_pack_start(GTK_BOX(outer), line, FALSE, FALSE, 0);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), 140);
  gtk_box_pack_start(GTK_BOX(line), scroller, TRUE, TRUE, 0);
  bar->scroller = scroller;
  bar->rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_add(GTK_CONTAINER(scroller), bar->rows);
  GtkWidget* dismiss = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(dismiss), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(dismiss, "关闭下载栏 Close the download bar");
  gtk_widget_set_valign(dismiss, GTK_ALIGN_START);
  gtk_widget_set_margin_end(dismiss, 4);
  g_signal_connect(dismiss, "clicked", G_CALLBACK(on_dismiss), bar);
  gtk_box_pack_end(GTK_BOX(line), dismiss, FALSE, FALSE, 0);
  gtk_widget_show_all(outer);
  gtk_widget_hide(outer);
  gtk_widget_set_no_show_all(outer, TRUE);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_window_delete), bar);
  g_signal_connect(outer, "destroy", G_CALLBACK(on_bar_destroy), bar);
  bars.push_back(bar);
  return outer;
}

}  // namespace shell::gtk
