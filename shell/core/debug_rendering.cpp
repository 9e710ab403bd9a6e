// One-line structural renderings of the shell's event types, for diagnostic lines.
#include <cstdio>

#include "shell/app.hpp"

namespace shell {

namespace {

// One decimal place: 1.5 renders as "1.5" and 2 as "2.0". snprintf truncates at 31 characters
// rather than overflowing the buffer.
std::string format_double(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

}  // namespace

std::string PageLoadReport::debug_string() const {
  // Any event other than Started renders as "Finished".
  return "PageLoadReport { url: " + url.debug_string() +
         ", event: " + (event == PageLoadEvent::Started ? "Started" : "Finished") + " }";
}

std::string WindowEvent::debug_string() const {
  // Only Resized and Moved read x and y, only Focused reads focused, only ScaleFactorChanged reads
  // scale_factor, and only ThemeChanged reads dark.
  switch (kind) {
  case Kind::Resized:
    return "Resized(PhysicalSize { width: " + std::to_string(x) + ", height: " + std::to_string(y) +
           " })";
  case Kind::Moved:
    return "Moved(PhysicalPosition { x: " + std::to_string(x) + ", y: " + std::to_string(y) + " })";
  case Kind::CloseRequested:
    return "CloseRequested { api: CloseRequestApi(..) }";
  case Kind::Destroyed:
    return "Destroyed";
  case Kind::Focused:
    return std::string("Focused(") + (focused ? "true" : "false") + ")";
  case Kind::ScaleFactorChanged:
    return "ScaleFactorChanged { scale_factor: " + format_double(scale_factor) + " }";
  case Kind::DragDrop:
    return "DragDrop";
  case Kind::ThemeChanged:
    return std::string("ThemeChanged(") + (dark ? "Dark" : "Light") + ")";
  }
  // Reached only when kind holds a value outside the listed enumerators.
  return "Unknown";
}

std::string AppLifecycleEvent::debug_string() const {
  switch (kind) {
  case Kind::Ready:
    return "Ready";
  case Kind::ExitRequested:
    // Exit code 3 renders as "ExitRequested { code: Some(3), api: ExitRequestApi(..) }"; with no
    // code it renders "None".
    return "ExitRequested { code: " +
           (exit_code ? "Some(" + std::to_string(*exit_code) + ")" : std::string("None")) +
           ", api: ExitRequestApi(..) }";
  case Kind::Exit:
    return "Exit";
  case Kind::Window:
    // The label goes between the quotes exactly as stored, and the nested window event supplies
    // its own rendering.
    return "WindowEvent { label: \"" + label + "\", event: " + window_event.debug_string() + " }";
  case Kind::Webview:
    // webview_event is already text and is appended as is.
    return "WebviewEvent { label: \"" + label + "\", event: " + webview_event + " }";
  case Kind::MainEventsCleared:
    return "MainEventsCleared";
  }
  return "Unknown";
}

}  // namespace shell
