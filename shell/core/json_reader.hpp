// Reading JSON that someone else wrote (a page's bridge message, the vendor's update manifest)
// with a limit on how deeply its arrays and objects nest. The parser itself keeps its own stack,
// but copying, comparing, writing and taking apart a value recurse once per level on the thread's
// stack: a message of a few hundred kilobytes of brackets would overflow the main thread's stack,
// and with it end the program. Refusing the 129th level while reading keeps every later walk
// shallow; no call the page script makes and no manifest comes near it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace shell {

inline constexpr std::size_t max_json_nesting = 128;

// "arrays and objects nested deeper than 128 levels"
std::string json_nesting_error();

// A SAX handler for nlohmann's sax_parse that refuses to open a container past the limit, which
// stops the parse at once; everything else goes to `Handler`.
// clang-tidy finds a possible throw in the handler's implicit members (JSON values allocate);
// running out of memory there ends the process, as anywhere.
// NOLINTNEXTLINE(bugprone-exception-escape)
template <class Handler> class NestingLimited : public Handler {
 public:
  using Handler::Handler;

  bool start_object(std::size_t size) { return enter() && Handler::start_object(size); }
  bool start_array(std::size_t size) { return enter() && Handler::start_array(size); }
  bool end_object() {
    --depth_;
    return Handler::end_object();
  }
  bool end_array() {
    --depth_;
    return Handler::end_array();
  }

  // Whether the parse stopped at the limit (and not on the handler's or the parser's account).
  bool too_deep() const { return too_deep_; }

 private:
  bool enter() {
    if (depth_ >= max_json_nesting) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

// NOLINTNEXTLINE(bugprone-exception-escape): as above, for the value's implicit members
struct JsonReading {
  enum class Outcome { Read, TooDeep, NotJson };
  Outcome outcome = Outcome::NotJson;
  Json value;  // null unless read
};

// `text` as one JSON value, within the nesting limit. A repeated object member keeps its first
// place and its last value, as nlohmann's own reader does.
JsonReading read_json_within_limit(std::string_view text);

}  // namespace shell
