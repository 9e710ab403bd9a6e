// The shell's HTTP client, implemented by the back end (libsoup 3 for GTK). Internal.
#pragma once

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
  // Fails with the client's request error when no response arrives, and with its body error
  // when the body breaks off. Blocks the calling thread; callable from any thread but the main
  // thread.
  virtual Result<HttpResponse> get(const Url& url, const HttpHeaders& headers,
                                   bool (*read_body)(unsigned status)) = 0;
};

}  // namespace shell
