/*
 * Checks shell::is_valid_event_name: letters and digits of any script, plus '-', '/', ':' and '_',
 * are accepted. Empty names, any space, other punctuation, emoji, controls and malformed UTF-8 are
 * refused.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "shell/app.hpp"

namespace {

struct Case {
  std::string_view name;
  bool valid;
};

TEST(EventName, LettersAndDigitsOfAnyScriptAndFourMarks) {
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"dialog-showed", true},
      {"a/b:c_d", true},
      {"-", true},
      {"事件-1", true},
      {"٣", true},  // Arabic-Indic digit three
      {"Ärger_ß", true},
      {"Ελληνικά:ΑΒΓ", true},
      {"", false},
      {"a b", false},
      {"a.b", false},
      {"a\u00A0b", false},  // no-break space
      {"a\tb", false},
      {"dialog-showed\n", false},
      {"a\0b"sv, false},
      {"a*b", false},
      {"a|b", false},
      {"😀", false},
      {"\xff", false},          // not UTF-8
      {"a\xc3", false},         // cut-off sequence
      {"\xc0\xaf", false},      // overlong "/"
      {"\xed\xa0\x80", false},  // a surrogate
  };
  for (const auto& c : cases) {
    // PrintToString escapes NUL and invalid bytes so failing rows stay readable.
    SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
    EXPECT_EQ(shell::is_valid_event_name(c.name), c.valid);
  }
}

}  // namespace
