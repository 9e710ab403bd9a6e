/*
 * Decides whether a download counts by finding its starter: the Referer when there is one, else
 * the address itself. Only an http or https starter can match `site`; anything else gets the
 * generic refusal.
 */
#include "download_starter.hpp"

namespace shell::detail {

std::optional<std::string> download_refusal(bool user_gesture,
                                            std::optional<std::string_view> referer,
                                            std::string_view address, const Url& site) {
  if (user_gesture) return std::nullopt;
  std::string_view starter = referer ? *referer : address;
  if (!referer && address.starts_with("blob:")) starter.remove_prefix(5);
  auto url = Url::parse(starter);
  if (url && (url->protocol() == "http:" || url->protocol() == "https:")) {
    if (url->same_scheme_host_port(site)) return std::nullopt;
    return "started without a click by a page of " + url->protocol() + "//" + url->host();
  }
  return std::string("started without a click, and WebKit does not say by which page");
}

}  // namespace shell::detail
