// Native menus: a menu definition of text entries that the shell shows as the menu bar of every
// window, and the menu events that clicks produce.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace shell {

class ApplicationHandle;
struct AppState;

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

// The application menu: entries that stand directly in the menu bar (no drop-downs).
struct AppMenu {
  std::string id;
  std::vector<MenuItem> items;
};

struct MenuEvent {
  std::string id;  // the clicked item's id
};

struct MenuDefinition {
  std::shared_ptr<AppState> app;  // the application whose menu ids it takes
  std::vector<MenuItem> items;
  std::string failure;  // the first item that could not be made, if any
};

// An empty menu definition bound to the application, with no id of its own: finish_menu gives
// the menu the application's next id.
MenuDefinition new_menu_definition(const ApplicationHandle& app);
// Appends an enabled text item with that id and text and no accelerator.
void add_menu_text_entry(MenuDefinition& menu, std::string id, std::string text);
// The menu with the definition's items in order, or the first error met.
Result<AppMenu> finish_menu(MenuDefinition menu);

}  // namespace shell
