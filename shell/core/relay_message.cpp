/*
 * Splits a relay's text into its three header fields and the call text, then checks whether the
 * call came from the document that committed last.
 */
#include "relay_message.hpp"

namespace shell {

RelayMessage split_relay_message(std::string_view message) {
  RelayMessage parts;
  std::string_view* fields[] = {&parts.document, &parts.address, &parts.origin};
  std::string_view rest = message;
  for (std::string_view* field : fields) {
    // When a line break is missing, the document field is cleared so the message names no
    // document; fields already filled keep their text, and verified_sender rejects the message
    // because complete stays false.
    auto end = rest.find('\n');
    if (end == std::string_view::npos) {
      parts.document = {};
      parts.text = rest;
      return parts;
    }
    *field = rest.substr(0, end);
    rest.remove_prefix(end + 1);
  }
  parts.text = rest;
  parts.complete = true;
  return parts;
}

std::optional<Url> verified_sender(const RelayMessage& message, const std::string& committed_name,
                                   const std::optional<Url>& committed_address) {
  if (!message.complete || message.document.empty() || message.document != committed_name ||
      !committed_address) {
    return std::nullopt;
  }
  auto address = Url::parse(message.address);
  // The claimed address must share scheme, host and effective port with the committed address;
  // otherwise the message gets no sender.
  if (!address || !address.value().same_scheme_host_port(*committed_address)) return std::nullopt;
  // "null" is how an opaque origin serialises, so an http or https document reporting it is
  // sandboxed and receives no sender address.
  if (is_web_address(address.value().href()) && message.origin == "null") return std::nullopt;
  return address.value();
}

}  // namespace shell
