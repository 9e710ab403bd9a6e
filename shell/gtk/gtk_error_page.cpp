// Our own page for a top-level load that failed, in place of the engine's one English line.
//
// The page is loaded as alternate HTML with no base address, so its document has an opaque
// origin: it is not the failing address's document, it shares no storage with that site and the
// command bridge cannot count it as one of the site's pages. The failing address stays the
// load's unreachable address, which is what a reload (the 重试 button) goes to. Nothing on the
// page lets a user past a refused certificate; the only texts from outside (the host and the
// engine's message) are HTML-escaped.
#include <string>
#include <string_view>

#include "gtk_browsing.hpp"
#include "shell/url.hpp"

namespace shell::gtk {

namespace {

// The 重试 link's address. Followed from the error page, it is never loaded: the view reloads
// instead, which goes to the failing address without a history entry of its own.
constexpr std::string_view retry_address = "about:blank?retry";

struct Reason {
  const char* chinese;
  const char* english;
};

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string host_of(const char* uri) {
  if (!uri) return "";
  auto url = Url::parse(uri);
  if (!url) return "";
  return url.value().host();
}

Reason certificate_reason(GTlsCertificateFlags errors) {
  if (errors & G_TLS_CERTIFICATE_BAD_IDENTITY) {
    return {"该网站的证书不属于这个网址。", "The site's certificate belongs to another address."};
  }
  if (errors & G_TLS_CERTIFICATE_EXPIRED) {
    return {"该网站的证书已过期。", "The site's certificate has expired."};
  }
  if (errors & G_TLS_CERTIFICATE_NOT_ACTIVATED) {
    return {"该网站的证书尚未生效。", "The site's certificate is not valid yet."};
  }
  if (errors & G_TLS_CERTIFICATE_REVOKED) {
    return {"该网站的证书已被吊销。", "The site's certificate has been revoked."};
  }
  if (errors & G_TLS_CERTIFICATE_UNKNOWN_CA) {
    return {"该网站的证书不是由受信任的机构颁发的。",
            "The site's certificate was not issued by a trusted authority."};
  }
  return {"该网站的证书无效。", "The site's certificate is not valid."};
}

Reason load_reason(const GError* error) {
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
      return {"服务器拒绝了连接。", "The server refused the connection."};
    case G_IO_ERROR_TIMED_OUT:
      return {"连接服务器超时。", "The connection to the server timed out."};
    case G_IO_ERROR_HOST_NOT_FOUND:
      return {"找不到该服务器。", "The server could not be found."};
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_HOST_UNREACHABLE:
      return {"无法访问网络。", "The network cannot be reached."};
    default:
      break;
    }
  } else if (error->domain == G_RESOLVER_ERROR) {
    return {"找不到该服务器。", "The server could not be found."};
  } else if (error->domain == G_TLS_ERROR) {
    return {"无法与服务器建立安全连接。", "A secure connection to the server could not be made."};
  }
  return {"无法打开这个网址。", "The address could not be opened."};
}

std::string error_page(const std::string& host, Reason reason, const char* detail) {
  std::string page = R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<title>无法打开此页面 · This page could not be opened</title>
<style>
body { margin: 0; background: #f4f5f7; color: #1f2329; font: 15px/1.6 sans-serif; }
main { max-width: 640px; margin: 96px auto 0; padding: 40px 48px; background: #fff;
       border-top: 6px solid #c0392b; box-shadow: 0 1px 4px rgba(0,0,0,.12); }
h1 { font-size: 24px; margin: 0; }
.en { color: #5c6370; margin: 0 0 16px; }
.host { font: 600 17px/1.4 monospace; margin: 24px 0 8px; word-break: break-all; }
.reason { margin: 16px 0 0; }
.detail { color: #8a919c; font-size: 13px; word-break: break-word; }
#retry { display: inline-block; margin-top: 24px; padding: 8px 28px; color: #fff;
         background: #2563eb; border-radius: 4px; text-decoration: none; }
</style></head>
<body><main>
<h1>无法打开此页面</h1>
<p class="en">This page could not be opened</p>
)";
  if (!host.empty()) page += "<p class=\"host\">" + escape_html(host) + "</p>\n";
  page += "<p class=\"reason\">" + escape_html(reason.chinese) + "</p>\n";
  page += "<p class=\"en\">" + escape_html(reason.english) + "</p>\n";
  if (detail && *detail) {
    page += "<p class=\"detail\">" + escape_html(detail) + "</p>\n";
  }
  page += R"(<a id="retry" href=")" + std::string(retry_address) + R"(">重试 · Retry</a>
</main>
</body></html>
)";
  return page;
}

// Whether the view's committed document is our error page.
struct ErrorPageState {
  bool loading = false;
  bool shown = false;
};

ErrorPageState& state_of(WebKitWebView* view) {
  return *static_cast<ErrorPageState*>(g_object_get_data(G_OBJECT(view), "zentrova-error-page"));
}

void show_error_page(WebKitWebView* view, const char* failing_uri, Reason reason,
                     const char* detail) {
  std::string page = error_page(host_of(failing_uri), reason, detail);
  state_of(view).loading = true;
  webkit_web_view_load_alternate_html(view, page.c_str(), failing_uri, nullptr);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, const char* failing_uri,
                        GError* error, gpointer) {
  // Not failures the user should see: a load that was stopped or replaced, a response that
  // became a download, a load that a plug-in took over.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD) ||
      error->domain == WEBKIT_DOWNLOAD_ERROR) {
    return FALSE;
  }
  show_error_page(view, failing_uri, load_reason(error), error->message);
  return TRUE;
}

gboolean on_tls_errors(WebKitWebView* view, const char* failing_uri, GTlsCertificate*,
                       GTlsCertificateFlags errors, gpointer) {
  show_error_page(view, failing_uri, certificate_reason(errors),
                  "为保护您的数据，连接已停止。 To protect your data, the connection was stopped.");
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& state = state_of(view);
  state.shown = state.loading;
  state.loading = false;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !state_of(view).shown) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || std::string_view(uri) != retry_address) return FALSE;
  webkit_policy_decision_ignore(decision);
  webkit_web_view_reload(view);
  return TRUE;
}

}  // namespace

void add_error_pages(WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(view), "zentrova-error-page", new ErrorPageState,
                         [](gpointer data) { delete static_cast<ErrorPageState*>(data); });
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), nullptr);
}

}  // namespace shell::gtk
