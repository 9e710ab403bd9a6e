// Page API scripts of the shell's plug-ins, for the configuration's list of plug-in page scripts.
// Each adds its member to the global page API object when that object exists.
#pragma once

#include <string_view>

namespace shell {

std::string_view opener_page_api_script();   // adds "opener"
std::string_view updater_page_api_script();  // adds "updater"

}  // namespace shell
