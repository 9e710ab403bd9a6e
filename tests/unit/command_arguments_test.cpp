/*
 * Checks how shell::extract_command_argument reads one named key from a CommandRequest and turns
 * it into a bool, a string or an ApplicationHandle. Each table row builds a request through
 * request_with and runs the extraction. A success row compares the result with the same key read
 * straight from the row's JSON. A failure row compares the whole error message text. The rows
 * cover both kinds of CommandArguments, a JSON value and a byte string. The handle test shows that
 * the handle form ignores the arguments and takes the app state from the request's webview.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

#include "../../shell/core/app_state.hpp"
#include "shell/app.hpp"

namespace {

using shell::CommandArguments;
using shell::CommandRequest;
using shell::Json;

// Every request is named dialog_back. The arguments are taken by value and moved in, so each call
// works on its own copy of the row's arguments.
CommandRequest request_with(CommandArguments arguments) {
  CommandRequest request;
  request.name = "dialog_back";
  request.arguments = std::move(arguments);
  return request;
}

// A null failure means the row must succeed. The expected value is then read back from arguments,
// so success rows must hold JSON whose key has the right type.
struct Case {
  const char* what;
  CommandArguments arguments;
  const char* failure;  // nullptr: the value is extracted
};

// Key matching is case-exact, so the "buttonok" row fails with this message. A JSON argument that
// is not an object, such as an array or null, also counts as a missing key rather than a type
// error.
const char* const missing_ok =
    "invalid args `buttonOk` for command `dialog_back`: command dialog_back missing required key "
    "buttonOk";
// Even an empty byte string gets this message, so the payload kind alone decides the failure, not
// its content.
const char* const bytes_ok = "invalid args `buttonOk` for command `dialog_back`: command "
                             "dialog_back expected a value for key "
                             "buttonOk but the IPC call used a bytes payload";

TEST(ExtractCommandArgument, TrueFalseForm) {
  const Case cases[] = {
      {"true", Json::parse(R"({"buttonOk": true})"), nullptr},
      {"false among others", Json::parse(R"({"url": "x", "buttonOk": false})"), nullptr},
      {"absent", Json::parse(R"({"url": "x"})"), missing_ok},
      {"other letter case", Json::parse(R"({"buttonok": true})"), missing_ok},
      {"empty object", Json::object(), missing_ok},
      {"arguments not an object", Json::parse(R"([true])"), missing_ok},
      {"arguments null", Json(nullptr), missing_ok},
      {"bytes payload", std::string("\x01\x02", 2), bytes_ok},
      {"empty bytes payload", std::string(), bytes_ok},
      {"text", Json::parse(R"({"buttonOk": "true"})"),
       "invalid args `buttonOk` for command `dialog_back`: invalid type: string \"true\", expected "
       "a boolean"},
      {"integer", Json::parse(R"({"buttonOk": 1})"),
       "invalid args `buttonOk` for command `dialog_back`: invalid type: integer `1`, expected a "
       "boolean"},
      {"null", Json::parse(R"({"buttonOk": null})"),
       "invalid args `buttonOk` for command `dialog_back`: invalid type: null, expected a boolean"},
      {"object", Json::parse(R"({"buttonOk": {}})"),
       "invalid args `buttonOk` for command `dialog_back`: invalid type: map, expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto request = request_with(c.arguments);
    auto result = shell::extract_command_argument<bool>(request, "dialog_back", "buttonOk");
    if (c.failure == nullptr) {
      // The error message is streamed only when the assertion fails, so result.error() is never
      // read on a successful result.
      ASSERT_TRUE(result) << result.error().message;
      // std::get<Json> is reached only on success rows, and all of those hold JSON.
      EXPECT_EQ(result.value(), std::get<Json>(c.arguments)["buttonOk"].get<bool>());
    } else {
      ASSERT_FALSE(result);
      // The comparison is exact, so the prefix naming the key and command and the type wording
      // (string, integer, null, map) are all part of what is checked.
      EXPECT_EQ(result.error().message, c.failure);
    }
  }
}

TEST(ExtractCommandArgument, TextForm) {
  const char* const missing =
      "invalid args `url` for command `dialog_back`: command dialog_back missing required key url";
  // An empty string and non-ASCII text come back unchanged. Json("url") is a JSON string, not an
  // object, so the key counts as missing even though the text equals the key's name.
  const Case cases[] = {
      {"address", Json::parse(R"({"url": "https://vendor.zentrova.test/setup.exe"})"), nullptr},
      {"empty text", Json::parse(R"({"url": ""})"), nullptr},
      {"non-ASCII", Json::parse(R"({"url": "https://例子.测试/下载"})"), nullptr},
      {"absent", Json::parse(R"({"buttonOk": true})"), missing},
      {"arguments a text", Json("url"), missing},
      {"bytes payload", std::string("url"),
       "invalid args `url` for command `dialog_back`: command dialog_back expected a value for key "
       "url but the IPC call used a bytes payload"},
      {"boolean", Json::parse(R"({"url": false})"),
       "invalid args `url` for command `dialog_back`: invalid type: boolean `false`, expected a "
       "string"},
      {"float", Json::parse(R"({"url": 2.5})"),
       "invalid args `url` for command `dialog_back`: invalid type: floating point `2.5`, expected "
       "a string"},
      {"list", Json::parse(R"({"url": ["https://x"]})"),
       "invalid args `url` for command `dialog_back`: invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto request = request_with(c.arguments);
    auto result = shell::extract_command_argument<std::string>(request, "dialog_back", "url");
    if (c.failure == nullptr) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(result.value(), std::get<Json>(c.arguments)["url"].get<std::string>());
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.failure);
    }
  }
}

// Four unrelated payloads all succeed, including a forged "handle" key, null and bytes, because
// the handle never comes from the arguments.
TEST(ExtractCommandArgument, HandleFormComesFromTheCallingWebviewWhateverWasSent) {
  auto app = std::make_shared<shell::AppState>();
  auto webview = std::make_shared<shell::WebviewState>();
  webview->label = "main";
  webview->window_label = "main";
  // Linking the webview to app gives the test the identity that the extracted handle must point
  // back to.
  webview->app = app;
  const CommandArguments sent[] = {Json::object(), Json::parse(R"({"handle": "forged"})"),
                                   Json(nullptr), std::string("bytes")};
  for (const auto& arguments : sent) {
    auto request = request_with(arguments);
    request.name = "jsReady";
    // The handle is derived from this webview. None of the arguments sent above can affect it.
    request.webview = shell::WebviewHandle(webview);
    auto handle =
        shell::extract_command_argument<shell::ApplicationHandle>(request, "jsReady", "handle");
    ASSERT_TRUE(handle);
    // This compares the state pointer itself, so the handle must lead to the very same AppState
    // object.
    EXPECT_EQ(handle.value().state(), app);
  }
}

}  // namespace
