// The HTTP client of the GTK back end, on libsoup 3.
#pragma once

#include <memory>

#include "http_client.hpp"

namespace shell::gtk {

std::shared_ptr<HttpClient> create_soup_http_client();

}  // namespace shell::gtk
