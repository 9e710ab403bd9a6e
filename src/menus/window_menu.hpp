// The window's menu bar: "返回上一页" and "回到首页".
#pragma once

#include "shell/app.hpp"

shell::Result<shell::AppMenu> build_window_menu(const shell::ApplicationHandle& app);
