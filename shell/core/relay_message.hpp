// What a top-level document's relay sends the program for each command-bridge call, and the
// checks that decide whose call it is. The relay writes one text: the name the program gave the
// document, the document's address and its origin, each ended by a line break, then the call's
// text. None of the first three can hold a line break (the name is hex; a serialised address or
// origin holds none), so the first three line breaks end them whatever the call's text holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/url.hpp"

namespace shell {

struct RelayMessage {
  std::string_view document;  // the document's name; empty when it has none
  std::string_view address;
  std::string_view origin;
  std::string_view text;  // the call, as the bridge wrote it
  // False when the message lacks one of the fields: it then names no document, and its text is
  // what follows the last line break it has.
  bool complete = false;
};

// The parts of `message`, which they point into.
RelayMessage split_relay_message(std::string_view message);

// The sending document's address when `message` comes from the document that committed last
// (named `committed_name`, at `committed_address`) and that document's address has the committed
// address's scheme, host and port; a document of a web address with an opaque origin (a sandboxed
// one) holds none of its address's rights.
std::optional<Url> verified_sender(const RelayMessage& message, const std::string& committed_name,
                                   const std::optional<Url>& committed_address);

}  // namespace shell
