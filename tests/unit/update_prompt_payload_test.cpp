#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/update_prompt_payload.hpp"

namespace {

struct PayloadCase {
  UpdatePromptPayload payload;
  std::string wire;
};

TEST(UpdatePromptPayload, CompactWireFormInMemberOrder) {
  const std::vector<PayloadCase> cases = {
      {{"https://dl.example.com/z.msi", false, ""},
       R"({"downloadUrl":"https://dl.example.com/z.msi","enforced":false,"notes":""})"},
      {{"https://dl.example.com/", true, "Bug fixes"},
       R"({"downloadUrl":"https://dl.example.com/","enforced":true,"notes":"Bug fixes"})"},
      {{"https://a.example/", false, "Say \"hi\"\n新版本已发布"},
       R"({"downloadUrl":"https://a.example/","enforced":false,"notes":"Say \"hi\"\n新版本已发布"})"},
      {{"https://a.example/", false, "back\\slash /solidus"},
       R"({"downloadUrl":"https://a.example/","enforced":false,"notes":"back\\slash /solidus"})"},
      {{"https://a.example/", false, "\b\f\n\r\t"},
       R"({"downloadUrl":"https://a.example/","enforced":false,"notes":"\b\f\n\r\t"})"},
      {{"https://a.example/", false, std::string_view("\x00\x01\x1b\x1f\x20\x7f", 6)},
       "{\"downloadUrl\":\"https://a.example/\",\"enforced\":false,"
       "\"notes\":\"\\u0000\\u0001\\u001b\\u001f \x7f\"}"},
      {{"https://a.example/", false, "é – 😀"},
       R"({"downloadUrl":"https://a.example/","enforced":false,"notes":"é – 😀"})"},
  };
  for (const auto& c : cases) {
    std::string writer;
    serialize_update_prompt_payload(c.payload, writer);
    EXPECT_EQ(writer, c.wire);
  }
}

TEST(UpdatePromptPayload, AppendsToWhatTheWriterHolds) {
  std::string writer = "[";
  serialize_update_prompt_payload({"https://a.example/", true, ""}, writer);
  EXPECT_EQ(writer, R"([{"downloadUrl":"https://a.example/","enforced":true,"notes":""})");
}

}  // namespace
