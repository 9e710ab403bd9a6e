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

constexpr gsize read_size = 16384;

// One GET on the main loop, from the request to the last byte of the body. Owned by whichever
// callback of libsoup runs next.
struct Exchange {
  std::string uri;
  HttpHeaders headers;
  bool (*read_body)(unsigned status) = nullptr;
  HttpDone done;
  std::string request_error;
  GObjectPtr<SoupSession> session;
  GObjectPtr<SoupMessage> message;
  GObjectPtr<GInputStream> stream;
  HttpResponse response;
};

void finish(std::unique_ptr<Exchange> exchange, Result<HttpResponse> outcome) {
  HttpDone done = std::move(exchange->done);
  // Nothing more is wanted from the server: a body left unread is not waited for (closing its
  // stream would read it to the end first).
  if (exchange->session) soup_session_abort(exchange->session.get());
  exchange.reset();
  done(std::move(outcome));
}

void read_next(std::unique_ptr<Exchange> exchange);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Exchange> exchange(static_cast<Exchange*>(data));
  GError* raw_error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw_error);
  if (!bytes) {
    GErrorPtr error(raw_error);
    finish(std::move(exchange),
           make_error(std::string("error reading response body: ") + error->message));
    return;
  }
  gsize size = 0;
  const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  exchange->response.body.append(chunk ? chunk : "", size);
  g_bytes_unref(bytes);
  if (size > 0) {
    read_next(std::move(exchange));
    return;
  }
  if (auto whole = check_announced_length(exchange->message.get()); !whole) {
    finish(std::move(exchange), whole.error());
    return;
  }
  g_input_stream_close(exchange->stream.get(), nullptr, nullptr);
  HttpResponse response = std::move(exchange->response);
  finish(std::move(exchange), std::move(response));
}

void read_next(std::unique_ptr<Exchange> exchange) {
  GInputStream* stream = exchange->stream.get();
  g_input_stream_read_bytes_async(stream, read_size, G_PRIORITY_DEFAULT, nullptr, on_read,
                                  exchange.release());
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Exchange> exchange(static_cast<Exchange*>(data));
  GError* raw_error = nullptr;
  GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &raw_error);
  if (!stream) {
    GErrorPtr error(raw_error);
    std::string text = exchange->request_error + error->message;
    finish(std::move(exchange), make_error(std::move(text)));
    return;
  }
  exchange->stream.reset(stream);
  exchange->response.status = soup_message_get_status(exchange->message.get());
  if (exchange->read_body(exchange->response.status)) {
    read_next(std::move(exchange));
    return;
  }
  HttpResponse response = std::move(exchange->response);
  finish(std::move(exchange), std::move(response));
}

// On the main thread.
void start(std::unique_ptr<Exchange> exchange) {
  GError* raw_error = nullptr;
  std::unique_ptr<GUri, GUriUnref> uri(
      g_uri_parse(exchange->uri.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &raw_error));
  if (!uri) {
    GErrorPtr error(raw_error);
    std::string text = exchange->request_error + error->message;
    finish(std::move(exchange), make_error(std::move(text)));
    return;
  }

  // libsoup's defaults are the ones wanted: the default TLS database (the system's trust store)
  // with certificate errors fatal, the default proxy resolver (the system's settings), redirects
  // followed. Only the time limits are lifted.
  exchange->session.reset(soup_session_new());
  soup_session_set_timeout(exchange->session.get(), 0);
  soup_session_set_idle_timeout(exchange->session.get(), 0);

  exchange->message.reset(soup_message_new_from_uri(SOUP_METHOD_GET, uri.get()));
  soup_message_add_flags(exchange->message.get(), SOUP_MESSAGE_COLLECT_METRICS);
  SoupMessageHeaders* request_headers = soup_message_get_request_headers(exchange->message.get());
  for (const auto& [name, value] : exchange->headers) {
    soup_message_headers_replace(request_headers, name.c_str(), value.c_str());
  }

  SoupSession* session = exchange->session.get();
  SoupMessage* message = exchange->message.get();
  soup_session_send_async(session, message, G_PRIORITY_DEFAULT, nullptr, on_sent,
                          exchange.release());
}

class SoupHttpClient final : public HttpClient {
 public:
  void get(const Url& url, const HttpHeaders& headers, bool (*read_body)(unsigned status),
           HttpDone done) override {
    auto exchange = std::make_unique<Exchange>();
    exchange->uri = url.href();
    exchange->headers = headers;
    exchange->read_body = read_body;
    exchange->done = std::move(done);
    exchange->request_error = "error sending request for url (" + url.href() + "): ";
    // Always queued, so the session belongs to the thread that runs the main loop, whichever
    // thread asks.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          start(std::unique_ptr<Exchange>(static_cast<Exchange*>(data)));
          return G_SOURCE_REMOVE;
        },
        exchange.release(), nullptr);
  }
};

}  // namespace

std::shared_ptr<HttpClient> create_soup_http_client() { return std::make_shared<SoupHttpClient>(); }

}  // namespace shell::gtk
