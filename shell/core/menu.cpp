/*
 * Builds an application menu in steps: the definition collects items and the first problem, and
 * finishing either reports that problem or gives the menu an id numbered per application.
 */
#include "shell/menu.hpp"

#include <string>
#include <utility>

#include "app_state.hpp"

namespace shell {

MenuDefinition new_menu_definition(const ApplicationHandle& app) {
  return MenuDefinition{app.state(), {}, {}};
}

void add_menu_text_entry(MenuDefinition& menu, std::string id, std::string text) {
  if (id.empty() && menu.failure.empty()) menu.failure = "a menu item needs an id";
  menu.items.push_back(MenuItem{std::move(id), std::move(text), true});
}

Result<AppMenu> finish_menu(MenuDefinition menu) {
  if (!menu.failure.empty()) return make_error(menu.failure);
  AppMenu result;
  // The counter advances only for menus that finish without a failure, so the first id is
  // "menu-1".
  result.id = "menu-" + std::to_string(++menu.app->menus_made);
  result.items = std::move(menu.items);
  return result;
}

}  // namespace shell
