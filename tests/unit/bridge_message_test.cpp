// The command bridge's first checks on a message, and the addresses the default handler may get.
// The launches themselves are the end-to-end tests' (they need a desktop's default handler).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "../../shell/core/app_state.hpp"
#include "lib/dialog_back.hpp"
#include "shell/app.hpp"
#include "shell/opener.hpp"
#include "shell/runtime.hpp"
#include "support/test_platform.hpp"

namespace {

// A fixed bridge key for the tests. Each Bridge installs it, and every keyed message starts with
// it.
constexpr const char* key = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// An application and a main web view wired together in memory. Its dispatcher records each command
// name it receives and answers with no value.
struct Bridge {
  std::shared_ptr<shell::AppState> app = std::make_shared<shell::AppState>();
  std::shared_ptr<shell::WebviewState> webview = std::make_shared<shell::WebviewState>();
  std::vector<std::string> dispatched;

  Bridge() {
    app->platform = std::make_shared<shell_test::TestPlatform>();
    app->bridge_key = key;
    // The lambda captures this, so a Bridge must stay where it was made for as long as messages
    // are sent to it.
    app->dispatcher = [this](shell::CommandRequest request) {
      dispatched.push_back(request.name);
      shell::reply_to_command(request);
      return true;
    };
    // Both labels are "main", as the program's main-window checks expect.
    webview->label = webview->window_label = "main";
    webview->app = app;
  }

  // The answer text the page gets.
  std::string send(const std::string& message, std::optional<shell::Url> sender) {
    std::string answer;
    // The reply channel writes the page's answer into answer. It is read after
    // receive_page_command returns, so these tests expect the reply within that call.
    auto reply = shell::make_reply_channel(*app, [&answer](std::string text) { answer = text; });
    shell::receive_page_command(*app, shell::WebviewHandle(webview), message, sender, reply);
    return answer;
  }
};

// The answer a page gets for a refused message: an object with ok false and the error text.
std::string refusal(const std::string& text) {
  return shell::Json{{"ok", false}, {"error", text}}.dump();
}

const std::string no_key =
    refusal("the command bridge refused this message: it does not begin with the bridge key");
// The start shared by every accepted message: the opening brace and the key member, left open for
// more members.
const std::string keyed = std::string("{\"key\":\"") + key + "\"";

// For example, nested(2) gives "[[]]": depth arrays with the innermost one empty.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i)
    text += R"({"a":)";
  // For example, nested_objects(2) gives {"a":{"a":1}}.
  return text + "1" + std::string(depth, '}');
}

std::string with_arguments(const std::string& arguments) {
  return keyed + R"(,"cmd":"jsReady","args":)" + arguments + "}";
}

// 128 levels is one past what the bridge accepts, while nested(127) still passes.
const std::string too_deep = refusal(
    "the command bridge refused this message: arrays and objects nested deeper than 128 levels");

// Every case runs on a fresh Bridge with a sender address. Any message that does not begin with
// the exact key text, including empty and malformed ones, gets the same refusal, which shows that
// the key is checked first.
TEST(BridgeMessage, TheKeyIsCheckedBeforeAnythingIsParsed) {
  const struct {
    const char* what;
    std::string message;
    std::string answer;
  } cases[] = {
      {"no key", R"({"cmd":"jsReady"})", no_key},
      {"the key second", std::string(R"({"cmd":"jsReady","key":")") + key + "\"}", no_key},
      {"another key", R"({"key":"0000","cmd":"jsReady"})", no_key},
      {"the key one letter short", keyed.substr(0, keyed.size() - 2) + "\",\"cmd\":\"jsReady\"}",
       no_key},
      {"space before the key", " " + keyed + R"(,"cmd":"jsReady"})", no_key},
      // Neither would get past the JSON reader, which never sees them.
      {"a lone surrogate", "\"\xED\xA0\x80\"", no_key},
      {"5,000,000 levels deep", std::string(5'000'000, '['), no_key},
      {"empty", "", no_key},
      {"the key, then no JSON", keyed + ",",
       refusal("the command bridge refused this message: "
               "it is not a JSON object")},
      {"the key, then an escaped lone surrogate", keyed + R"(,"cmd":"jsReady","args":"\ud800"})",
       refusal("the command bridge refused this message: it is not a JSON object")},
      {"the key, then another", keyed + R"(,"key":"0","cmd":"jsReady"})",
       refusal("the command bridge refused this message: it holds another key")},
      {"the key without a name", keyed + "}",
       refusal("malformed command message: no command name")},
      {"the key and a name", keyed + R"(,"cmd":"jsReady"})", R"({"ok":true,"value":null})"},
      // Once the key is there, the text is still whatever a page wrote.
      {"arguments at the nesting limit", with_arguments(nested(127)),
       R"({"ok":true,"value":null})"},
      {"arguments one level past it", with_arguments(nested(128)), too_deep},
      {"arguments 100,000 levels deep", with_arguments(nested(100'000)), too_deep},
      {"arguments 5,000,000 levels deep", with_arguments(nested(5'000'000)), too_deep},
      {"objects 100,000 levels deep", with_arguments(nested_objects(100'000)), too_deep},
      {"100,000 levels never closed", with_arguments(std::string(100'000, '[')), too_deep},
      {"deep brackets after a complete call", keyed + R"(,"cmd":"jsReady"})" + nested(100'000),
       refusal("the command bridge refused this message: it is not a JSON object")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bridge bridge;
    // A sender is given so that the ACL passes and only the message itself decides the answer.
    EXPECT_EQ(bridge.send(c.message, shell::Url::parse("https://vendor.example/").value()),
              c.answer);
  }
}

// Whatever a command does with its arguments (copy, write, compare them) recurses once per level;
// at the limit that must fit many times over in the 8 MiB stacks the main thread and the workers
// have: here in an eighth of one, with room to spare in the sanitizers' build as well.
TEST(BridgeMessage, ArgumentsAtTheLimitAreWalkedOnASmallStack) {
  Bridge bridge;
  shell::Json expected = shell::Json::parse(nested(127));
  bool same = false;
  std::string written;
  // Replaces the recording dispatcher with one that copies, compares, dumps and returns the
  // arguments; each of these walks all 127 levels.
  bridge.app->dispatcher = [&](shell::CommandRequest request) {
    const auto& arguments = std::get<shell::Json>(request.arguments);
    shell::CommandRequest copy = request;
    same = std::get<shell::Json>(copy.arguments) == expected;
    written = arguments.dump();
    shell::reply_to_command(request, arguments);
    return true;
  };
  std::string answer;
  ASSERT_TRUE(shell::run_on_sized_thread("small-stack", std::size_t{1024} * 1024, [&] {
                answer = bridge.send(with_arguments(nested(127)),
                                     shell::Url::parse("https://vendor.example/").value());
              }).ok());
  // same shows that the copy kept the structure, written shows that dumping gives back the sent
  // text, and answer shows that the reply carries it unchanged.
  EXPECT_TRUE(same);
  EXPECT_EQ(written, nested(127));
  EXPECT_EQ(answer, R"({"ok":true,"value":)" + nested(127) + "}");
}

// Without a sender address, every name, known or not, is refused with the ACL message, and none
// reaches the dispatcher.
TEST(BridgeMessage, WithoutAVerifiedSenderEveryCommandIsRefusedByTheAcl) {
  for (const char* name : {"jsReady", "dialog_back", "plugin:app|version", "unknown"}) {
    SCOPED_TRACE(name);
    Bridge bridge;
    std::string message = keyed + ",\"cmd\":" + shell::Json(name).dump() + "}";
    EXPECT_EQ(bridge.send(message, std::nullopt),
              refusal(std::string("Command ") + name + " not allowed by ACL"));
    EXPECT_TRUE(bridge.dispatched.empty());
  }
}

// The message that both address_for_handler and dialog_back give for any control character.
const char* const control = "Not allowed to open url: the address holds a control character";

// Accepted text comes back in the parser's normalised form: the scheme and host lower-cased, the
// default port and dot segments dropped, spaces percent-encoded, and international hosts in their
// ASCII form. mailto passes here because the web-only check belongs to dialog_back.
TEST(AddressForHandler, IsTheParsersSerialisationAndRefusesControlCharacters) {
  const struct {
    const char* what;
    // text is a std::string because some cases hold NUL bytes, kept there by explicit lengths.
    std::string text;
    const char* address;  // nullptr: refused with `failure`
    std::string failure;
  } cases[] = {
      {"written back", "HTTPS://Vendor.Example:443/a b/../c?q=1 2#f",
       "https://vendor.example/c?q=1%202#f", ""},
      {"idna", "https://BÜCHER.example/", "https://xn--bcher-kva.example/", ""},
      {"mailto", "mailto:buyer@example.com", "mailto:buyer@example.com", ""},
      {"NUL inside", std::string("https://vendor.example/\0.evil.test/", 35), nullptr, control},
      {"NUL at the end", std::string("https://vendor.example/\0", 24), nullptr, control},
      {"tab in the host", "https://ven\tdor.example/", nullptr, control},
      {"newline", "https://vendor.example/\n", nullptr, control},
      {"leading control", "\x01https://vendor.example/", nullptr, control},
      {"DEL", "https://vendor.example/\x7F", nullptr, control},
      {"C1 control", "https://vendor.example/\xC2\x85", nullptr, control},
      {"no URL", "not a url", nullptr, "Not allowed to open url not a url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto address = shell::address_for_handler(c.text);
    if (c.address) {
      ASSERT_TRUE(address.ok()) << address.error().message;
      EXPECT_EQ(address.value().href(), c.address);
    } else {
      ASSERT_FALSE(address.ok());
      EXPECT_EQ(address.error().message, c.failure);
    }
  }
}

// address_for_handler refuses both addresses before anything is launched, so even with enforced
// set to true, no exit is requested.
TEST(DialogBack, RefusesControlCharactersBeforeAnythingIsOpened) {
  Bridge bridge;
  shell::ApplicationHandle app(bridge.app);
  // dialog_back stops the program when no OpenerState is registered, so the test registers one
  // first.
  shell::manage_state(app, std::make_shared<shell::OpenerState>());
  // The length 25 keeps the NUL and the "x" after it.
  for (const std::string& address : {std::string("https://vendor.example/\0x", 25),
                                     std::string("https://vendor.example/\r\n")}) {
    auto answer = dialog_back(app, "ok", address, true);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, control);
  }
  EXPECT_FALSE(bridge.app->exit_requested);
}

}  // namespace
