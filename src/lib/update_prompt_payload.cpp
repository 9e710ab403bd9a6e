/*
 * Builds a JSON object of the three payload members and appends its compact text to the caller's
 * writer.
 */
#include "lib/update_prompt_payload.hpp"

#include "shell/json.hpp"

void serialize_update_prompt_payload(const UpdatePromptPayload& payload, std::string& writer) {
  shell::Json object = shell::Json::object();
  object["downloadUrl"] = payload.download_url;
  object["enforced"] = payload.enforced;
  object["notes"] = payload.notes;
  writer += shell::to_compact_json(object);
}
