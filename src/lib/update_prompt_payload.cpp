#include "lib/update_prompt_payload.hpp"

namespace {

void append_json_string(std::string_view text, std::string& writer) {
  static constexpr char hex[] = "0123456789abcdef";
  writer += '"';
  for (const char c : text) {
    switch (c) {
    case '"':
      writer += "\\\"";
      break;
    case '\\':
      writer += "\\\\";
      break;
    case '\b':
      writer += "\\b";
      break;
    case '\f':
      writer += "\\f";
      break;
    case '\n':
      writer += "\\n";
      break;
    case '\r':
      writer += "\\r";
      break;
    case '\t':
      writer += "\\t";
      break;
    default: {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20) {
        writer += "\\u00";
        writer += hex[byte >> 4];
        writer += hex[byte & 0xf];
      } else {
        writer += c;
      }
    }
    }
  }
  writer += '"';
}

} // namespace

void serialize_update_prompt_payload(const UpdatePromptPayload& payload, std::string& writer) {
  writer += "{\"downloadUrl\":";
  append_json_string(payload.download_url, writer);
  writer += ",\"enforced\":";
  writer += payload.enforced ? "true" : "false";
  writer += ",\"notes\":";
  append_json_string(payload.notes, writer);
  writer += '}';
}
