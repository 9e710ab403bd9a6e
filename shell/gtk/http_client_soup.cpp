#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "http_client_soup.hpp"

namespace shell::gtk {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GUriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// The session and everything it schedules live on a main context of this call's own, pushed
// as the thread's default, so the exchange never touches the GTK main loop's context.
class ThreadDefaultContext {
 public:
  ThreadDefaultContext() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
  }
  ~ThreadDefaultContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  ThreadDefaultContext(const ThreadDefaultContext&) = delete;
  ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;

 private:
  GMainContext* context_;
};

Result<std::string> read_all(GInputStream* stream) {
  std::string body;
  char buffer[16384];
  while (true) {
    GError* raw_error = nullptr;
    const gssize count = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &raw_error);
    if (count < 0) {
      GErrorPtr error(raw_error);
      return make_error(std::string("error reading response body: ") + error->message);
    }
    if (count == 0) {
      return body;
    }
    body.append(buffer, static_cast<std::size_t>(count));
  }
}

// libsoup ends a response body that carries "Connection: close" at the connection's end without
// an error, even when fewer bytes came than Content-Length announced; a body cut off mid-way
// must not pass for a whole one.
Status check_announced_length(SoupMessage* message) {
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) {
    return Status::success();
  }
  const goffset announced = soup_message_headers_get_content_length(headers);
  const guint64 received =
      soup_message_metrics_get_response_body_bytes_received(soup_message_get_metrics(message));
  if (received >= static_cast<guint64>(announced)) {
    return Status::success();
  }
  return make_error("error reading response body: the connection closed after " +
                    std::to_string(received) + " of the " + std::to_string(announced) +
                    " bytes announced");
}

Result<HttpResponse> soup_get(const Url& url, const HttpHeaders& headers,
                              bool (*read_body)(unsigned status)) {
  const std::string request_error = "error sending request for url (" + url.href() + "): ";
  ThreadDefaultContext context;

  GError* raw_error = nullptr;
  std::unique_ptr<GUri, GUriUnref> uri(
      g_uri_parse(url.href().c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &raw_error));
  if (!uri) {
    GErrorPtr error(raw_error);
    return make_error(request_error + error->message);
  }

  // libsoup's defaults are the ones wanted: the default TLS database (the system's trust store)
  // with certificate errors fatal, the default proxy resolver (the system's settings), redirects
  // followed. Only the time limits are lifted.
  GObjectPtr<SoupSession> session(soup_session_new());
  soup_session_set_timeout(session.get(), 0);
  soup_session_set_idle_timeout(session.get(), 0);

  GObjectPtr<SoupMessage> message(soup_message_new_from_uri(SOUP_METHOD_GET, uri.get()));
  soup_message_add_flags(message.get(), SOUP_MESSAGE_COLLECT_METRICS);
  SoupMessageHeaders* request_headers = soup_message_get_request_headers(message.get());
  for (const auto& [name, value] : headers) {
    soup_message_headers_replace(request_headers, name.c_str(), value.c_str());
  }

  GObjectPtr<GInputStream> stream(
      soup_session_send(session.get(), message.get(), nullptr, &raw_error));
  if (!stream) {
    GErrorPtr error(raw_error);
    return make_error(request_error + error->message);
  }

  HttpResponse response;
  response.status = soup_message_get_status(message.get());
  if (read_body(response.status)) {
    auto body = read_all(stream.get());
    if (!body) {
      return body.error();
    }
    if (auto whole = check_announced_length(message.get()); !whole) {
      return whole.error();
    }
    response.body = std::move(*body);
  }
  g_input_stream_close(stream.get(), nullptr, nullptr);
  return response;
}

class SoupHttpClient final : public HttpClient {
 public:
  Result<HttpResponse> get(const Url& url, const HttpHeaders& headers,
                           bool (*read_body)(unsigned status)) override {
    return soup_get(url, headers, read_body);
  }
};

}  // namespace

std::shared_ptr<HttpClient> create_soup_http_client() { return std::make_shared<SoupHttpClient>(); }

}  // namespace shell::gtk
