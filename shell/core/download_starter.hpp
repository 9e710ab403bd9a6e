// Whether a download counts, from what the web engine tells about its start: whether a user
// gesture started it, the Referer of its request and its address. The engine names no frame or
// document, so the starter is the document the Referer names, else the origin a blob: address
// holds; a request with neither (the program's own load of an address, or a document that sends
// no Referer) is judged by its own address, and a data: address names nobody.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/url.hpp"

namespace shell::detail {

// Why the download is refused, or nullopt when it counts: when a gesture started it, or when its
// starter has the scheme, host and port of `site`.
std::optional<std::string> download_refusal(bool user_gesture,
                                            std::optional<std::string_view> referer,
                                            std::string_view address, const Url& site);

}  // namespace shell::detail
