// How the program reads what a document's relay sends, and whose call it counts it as.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../../shell/core/relay_message.hpp"

namespace {

using shell::split_relay_message;
using shell::Url;
using shell::verified_sender;

// The expected values show that only the first three line breaks split off the document name, the
// address and the origin; everything after the third break, further breaks included, is the text.
TEST(RelayMessage, TheFirstThreeLineBreaksEndTheFields) {
  const struct {
    const char* what;
    std::string message;
    // complete says whether all three breaks were found, and the address and origin are compared
    // only when it is true.
    bool complete;
    const char* document;
    const char* address;
    const char* origin;
    const char* text;
  } cases[] = {
      {"as the relay writes it",
       "ab12\nhttps://vendor.example/a?b\nhttps://vendor.example\n{\"k\":1}", true, "ab12",
       "https://vendor.example/a?b", "https://vendor.example", "{\"k\":1}"},
      // The call's text is the page's to choose; it cannot move the fields.
      {"line breaks in the text",
       "ab12\nhttps://vendor.example/\nhttps://vendor.example\n"
       "x\nhttps://evil.example/\nnull\ny",
       true, "ab12", "https://vendor.example/", "https://vendor.example",
       "x\nhttps://evil.example/\nnull\ny"},
      {"unnamed", "\nabout:blank\nnull\n{}", true, "", "about:blank", "null", "{}"},
      {"empty text", "ab12\nhttps://vendor.example/\nhttps://vendor.example\n", true, "ab12",
       "https://vendor.example/", "https://vendor.example", ""},
      {"no origin", "ab12\nhttps://vendor.example/\n{}", false, "", "", "", "{}"},
      {"the text alone", "{\"k\":1}", false, "", "", "", "{\"k\":1}"},
      {"empty", "", false, "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parts = split_relay_message(c.message);
    EXPECT_EQ(parts.complete, c.complete);
    EXPECT_EQ(parts.document, c.document);
    // For an incomplete message only the document and the text are pinned; the "no origin" case,
    // with two breaks, expects an empty document and the text "{}".
    if (c.complete) {
      EXPECT_EQ(parts.address, c.address);
      EXPECT_EQ(parts.origin, c.origin);
    }
    EXPECT_EQ(parts.text, c.text);
  }
}

TEST(RelayMessage, OnlyTheLastCommittedDocumentAtItsOriginIsASender) {
  const std::string name = "00ff00ff00ff00ff00ff00ff00ff00ff";
  const std::optional<Url> committed = Url::parse("https://vendor.example/start").value();
  const struct {
    const char* what;
    std::string message;
    std::optional<Url> committed;
    const char* sender;  // nullptr: none
  } cases[] = {
      {"the committed document",
       name + "\nhttps://vendor.example/next#x\nhttps://vendor.example\n{}", committed,
       "https://vendor.example/next#x"},
      {"the default port written out",
       name + "\nhttps://vendor.example:443/\nhttps://vendor.example\n{}", committed,
       "https://vendor.example/"},
      {"a replaced document's name",
       "11ff00ff00ff00ff00ff00ff00ff00ff\nhttps://vendor.example/\nhttps://vendor.example\n{}",
       committed, nullptr},
      {"no name", "\nhttps://vendor.example/\nhttps://vendor.example\n{}", committed, nullptr},
      {"no name before the first commit", "\nhttps://vendor.example/\nhttps://vendor.example\n{}",
       std::nullopt, nullptr},
      {"another host", name + "\nhttps://evil.example/\nhttps://evil.example\n{}", committed,
       nullptr},
      {"another port", name + "\nhttps://vendor.example:8443/\nhttps://vendor.example:8443\n{}",
       committed, nullptr},
      {"another scheme", name + "\nhttp://vendor.example/\nhttp://vendor.example\n{}", committed,
       nullptr},
      {"a host that only begins like it",
       name + "\nhttps://vendor.example.evil.test/\nhttps://vendor.example.evil.test\n{}",
       committed, nullptr},
      {"not an address", name + "\nvendor.example\nhttps://vendor.example\n{}", committed, nullptr},
      {"a sandboxed document", name + "\nhttps://vendor.example/\nnull\n{}", committed, nullptr},
      {"a field missing", name + "\nhttps://vendor.example/\n{}", committed, nullptr},
      {"the name alone", name, committed, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The expected name and the last committed URL are passed in separately, so a message whose
    // name differs is refused even when its address is at the committed origin.
    auto sender = verified_sender(split_relay_message(c.message), name, c.committed);
    if (c.sender) {
      ASSERT_TRUE(sender);
      EXPECT_EQ(sender->href(), c.sender);
    } else {
      // Googletest builds the streamed message only when the expectation fails, that is, only when
      // sender holds a value, so href() is not reached on an empty optional.
      EXPECT_FALSE(sender) << sender->href();
    }
  }
}

// The opaque origin "null" is accepted here because the committed URL is about:blank; the
// sandboxed https case above, with the same origin field, is refused.
TEST(RelayMessage, AnOpaqueOriginCountsOnlyForAddressesThatAreNotWebAddresses) {
  const std::string name = "00ff";
  const std::optional<Url> blank = Url::parse("about:blank").value();
  auto sender = verified_sender(split_relay_message(name + "\nabout:blank\nnull\n{}"), name, blank);
  ASSERT_TRUE(sender);
  EXPECT_EQ(sender->href(), "about:blank");
}

}  // namespace
