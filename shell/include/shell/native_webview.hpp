// The native web view as the program sees it: a small COM-like interface of status-returning
// operations, implemented by each back end on its web engine. Every operation runs on the main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

class WebviewHandle;

// Operation results: 0 is success, negative values are failures.
using HResult = std::int32_t;
inline constexpr HResult s_ok = 0;
inline constexpr HResult e_fail = -2147467259;          // 0x80004005
inline constexpr HResult e_invalid_arg = -2147024809;    // 0x80070057
inline constexpr HResult e_invalid_state = -2147019873;  // 0x8007139F (web view gone)
inline bool succeeded(HResult result) { return result >= 0; }

// One request of a page to open a new window.
class NewWindowRequestedEventArgs {
 public:
  virtual ~NewWindowRequestedEventArgs() = default;
  virtual HResult get_uri(std::string& uri) = 0;
  // Handled: the back end opens no window of its own for the request.
  virtual HResult put_handled(bool handled) = 0;
};

class CoreWebView;

class NewWindowRequestedEventHandler {
 public:
  virtual ~NewWindowRequestedEventHandler() = default;
  virtual HResult invoke(std::shared_ptr<CoreWebView> sender,
                         std::shared_ptr<NewWindowRequestedEventArgs> args) = 0;
};

using NewWindowRequestedCallback = std::function<HResult(
    std::shared_ptr<CoreWebView> sender, std::shared_ptr<NewWindowRequestedEventArgs> args)>;

std::shared_ptr<NewWindowRequestedEventHandler> make_new_window_requested_handler(
    NewWindowRequestedCallback callback);

class CoreWebView {
 public:
  virtual ~CoreWebView() = default;
  virtual HResult go_back() = 0;
  virtual HResult go_forward() = 0;
  virtual HResult reload() = 0;
  virtual HResult get_can_go_back(bool& can) = 0;
  virtual HResult get_can_go_forward(bool& can) = 0;
  virtual HResult navigate(std::string_view uri) = 0;
  // Registers `handler` for the web view's new-window requests; `token` identifies the
  // registration.
  virtual HResult add_new_window_requested(std::shared_ptr<NewWindowRequestedEventHandler> handler,
                                           std::int64_t& token) = 0;
};

class NativeWebView {
 public:
  virtual ~NativeWebView() = default;
  virtual HResult get_core_webview(std::shared_ptr<CoreWebView>& core) = 0;
};

// Runs `callback` once on the main thread with the web view's native object: at once when called
// on the main thread, otherwise queued. Fails only when the callback cannot be handed to the main
// thread (it is then dropped).
Status with_native_webview(const WebviewHandle& webview,
                           std::function<void(std::shared_ptr<NativeWebView>)> callback);

}  // namespace shell
