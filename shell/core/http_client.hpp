// The shell's HTTP client, implemented by the back end (libsoup 3 for GTK). Internal.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/result.hpp"
#include "shell/url.hpp"

namespace shell {

struct HttpResponse {
  unsigned status = 0;
  std::string body;  // empty when the body was not read
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
using HttpDone = std::function<void(Result<HttpResponse>)>;

// The shell's HTTP client, provided by the platform object.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // One GET of `url` as written, with `headers` added to the client's own defaults. Server
  // certificates are checked against the system's trust store, the system's proxy settings
  // apply, redirects are followed under the client's default policy; no retry and no time limit.
  // Once the final status is known, the body is read in full only when `read_body(status)` is
  // true.
  //
  // Returns at once: the exchange runs on the main loop and holds no thread while it waits.
  // `done` runs once on the main thread, with the response, the client's request error when no
  // response arrives, or its body error when the body breaks off. Any thread.
  virtual void get(const Url& url, const HttpHeaders& headers, bool (*read_body)(unsigned status),
                   HttpDone done) = 0;
};

}  // namespace shell
