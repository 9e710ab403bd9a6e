// What the update check hands the page script with the event "dialog-showed".
#pragma once

#include <string>
#include <string_view>

// Held for the time of one emission; the texts refer to the update and the raw manifest.
struct UpdatePromptPayload {
  std::string_view download_url;
  bool enforced = false;
  std::string_view notes;
};

// Appends the compact JSON form {"downloadUrl":...,"enforced":...,"notes":...} to `writer`:
// no blanks, members in that order, standard escaping with non-ASCII text written unchanged.
// The texts must be UTF-8 (they come from a parsed manifest).
void serialize_update_prompt_payload(const UpdatePromptPayload& payload, std::string& writer);
