// RFC 3339 date-time check (section 5.6, "date-time"), used for a release's publication date.
#pragma once

#include <string_view>

#include "shell/result.hpp"

namespace shell::detail {

// Succeeds when `text` is exactly one RFC 3339 date-time, such as "2024-05-01T12:00:00Z" or
// "2024-05-01t12:00:00.25+02:00": the date and time must exist (days per month, leap years; a
// leap second only at 23:59:60 UTC). The error text describes the first problem found.
Status check_rfc3339_date_time(std::string_view text);

}  // namespace shell::detail
