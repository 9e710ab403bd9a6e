#include "shell/menu.hpp"

#include <string>
#include <utility>

namespace shell {

MenuDefinition::MenuDefinition(const ApplicationHandle& app) { (void)app; }

MenuDefinition new_menu_definition(const ApplicationHandle& app) { return MenuDefinition(app); }

void add_menu_text_entry(MenuDefinition& menu, std::string id, std::string text) {
  if (id.empty() && menu.failure.empty()) menu.failure = "a menu item needs an id";
  menu.items.push_back(MenuItem{std::move(id), std::move(text), true});
}

Result<AppMenu> finish_menu(MenuDefinition menu) {
  if (!menu.failure.empty()) return make_error(menu.failure);
  static unsigned next_id = 0;
  AppMenu result;
  result.id = "menu-" + std::to_string(++next_id);
  result.items = std::move(menu.items);
  return result;
}

}  // namespace shell
