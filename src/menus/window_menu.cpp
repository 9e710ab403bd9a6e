/*
 * Builds a menu with two text entries whose ids, "back" and "home", are the ids the menu handler
 * compares.
 */
#include "menus/window_menu.hpp"

shell::Result<shell::AppMenu> build_window_menu(const shell::ApplicationHandle& app) {
  shell::MenuDefinition menu = shell::new_menu_definition(app);
  shell::add_menu_text_entry(menu, "back", "返回上一页");
  shell::add_menu_text_entry(menu, "home", "回到首页");
  return shell::finish_menu(std::move(menu));
}
