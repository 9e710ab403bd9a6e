/*
 * Tests the helpers that turn a download's header, address or raw name into a file name, and the
 * helper that places a file without overwriting another. content_disposition_filename and
 * url_file_name pick a candidate name. undo_latin1_reading repairs header text that was read byte
 * by byte. clean_file_name reduces a candidate to one path component with no leading dot, no
 * control or invalid bytes, and at most max_file_name_bytes bytes. numbered_file_name inserts "
 * (n)" before the extension, and place_under_free_name offers numbered names to a callback until
 * one is placed, fails or runs out of attempts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../../shell/core/download_names.hpp"

namespace {

using shell::detail::clean_file_name;
using shell::detail::content_disposition_filename;
using shell::detail::max_file_name_bytes;
using shell::detail::numbered_file_name;
using shell::detail::place_under_free_name;
using shell::detail::Placement;
using shell::detail::undo_latin1_reading;
using shell::detail::url_file_name;

// nullopt means the header yields no usable name.
struct DispositionCase {
  const char* header;
  std::optional<std::string> expected;
};

// filename* wins over filename in either order, unless its charset is unread or its ext-value is
// malformed. Quoted names keep semicolons and lose their backslash escapes. Path parts come back
// untouched for clean_file_name to handle. An empty quoted name, a header with no filename
// parameter and an empty header all give nullopt, while an unterminated quote still yields its
// text.
TEST(DownloadNames, ContentDispositionFilename) {
  const std::vector<DispositionCase> cases = {
      {"attachment; filename=report.pdf", "report.pdf"},
      {"attachment; filename=\"quarterly report.pdf\"", "quarterly report.pdf"},
      {"attachment;filename=\"a\\\"b.txt\"", "a\"b.txt"},
      {"attachment; filename=\"..\\\\..\\\\evil.sh\"", "..\\..\\evil.sh"},
      {"ATTACHMENT; FILENAME=\"Upper.TXT\"", "Upper.TXT"},
      {"attachment; filename=\"fallback.xlsx\"; filename*=UTF-8''%E6%8A%A5%E4%BB%B7%E5%8D%95.xlsx",
       "\xE6\x8A\xA5\xE4\xBB\xB7\xE5\x8D\x95.xlsx"},
      {"attachment; filename*=utf-8'zh'%E6%8A%A5.txt; filename=\"plain.txt\"", "\xE6\x8A\xA5.txt"},
      {"attachment; filename*=iso-8859-1''caf%E9.txt", "caf\xC3\xA9.txt"},
      // A charset we do not read, or a malformed ext-value, leaves the plain name.
      {"attachment; filename*=koi8-r''%C1.txt; filename=plain.txt", "plain.txt"},
      {"attachment; filename*=nocharset.txt; filename=plain.txt", "plain.txt"},
      {"attachment; filename=\"semi;colon.txt\"", "semi;colon.txt"},
      {"attachment; size=3; filename=\"later.txt\"", "later.txt"},
      {"attachment; junk; filename=x.txt", "x.txt"},
      {"attachment; filename=\"../../x\"", "../../x"},
      // Raw UTF-8 in the plain parameter, as many servers send it.
      {"attachment; filename=\"\xE6\x8A\xA5.txt\"", "\xE6\x8A\xA5.txt"},
      {"attachment; filename=\"unterminated.txt", "unterminated.txt"},
      {"attachment", std::nullopt},
      {"inline", std::nullopt},
      {"attachment; filename=\"\"", std::nullopt},
      {"attachment; name=\"field\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_disposition_filename(c.header), c.expected) << c.header;
  }
}

struct Latin1Case {
  const char* text;
  const char* expected;
};

// The repair applies to the whole header string. It is kept only when the reinterpreted bytes form
// valid UTF-8. Text that is already beyond Latin-1, invalid input and empty input come back
// unchanged.
TEST(DownloadNames, UndoLatin1Reading) {
  const std::vector<Latin1Case> cases = {
      // 合同.docx: its UTF-8 bytes read one by one as Latin-1 characters, written as UTF-8.
      {"attachment; filename=\"\xC3\xA5\xC2\x90\xC2\x88\xC3\xA5\xC2\x90\xC2\x8C.docx\"",
       "attachment; filename=\"\xE5\x90\x88\xE5\x90\x8C.docx\""},
      {"attachment; filename=report.pdf", "attachment; filename=report.pdf"},
      // A real Latin-1 name (é) is no UTF-8 once undone: kept as read.
      {"attachment; filename=caf\xC3\xA9.txt", "attachment; filename=caf\xC3\xA9.txt"},
      // Text the engine read correctly has characters beyond Latin-1: kept.
      {"attachment; filename=\xE5\x90\x88.txt", "attachment; filename=\xE5\x90\x88.txt"},
      {"bad\xFF", "bad\xFF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(undo_latin1_reading(c.text), c.expected) << c.text;
  }
}

struct UrlCase {
  const char* address;
  const char* expected;
};

// The result is the last path segment, percent-decoded, with query and fragment dropped, and the
// scheme is matched in any case. It is empty when the path ends in a slash or is absent, even if
// the query holds a slash, and for data:, blob: and file: addresses.
TEST(DownloadNames, UrlFileName) {
  const std::vector<UrlCase> cases = {
      {"https://vendor.zentrova.test/files/catalog.zip", "catalog.zip"},
      {"https://vendor.zentrova.test/files/catalog.zip?token=1#top", "catalog.zip"},
      {"HTTPS://vendor.zentrova.test/a/%E6%8A%A5%20x.txt", "\xE6\x8A\xA5 x.txt"},
      {"https://vendor.zentrova.test/files/", ""},
      {"https://vendor.zentrova.test", ""},
      {"https://vendor.zentrova.test?x=/y.txt", ""},
      // Decoded, a segment may hold a separator: clean_file_name deals with it.
      {"https://vendor.zentrova.test/a/..%2F..%2Fx", "../../x"},
      {"data:text/plain;base64,SGVsbG8=", ""},
      {"blob:https://vendor.zentrova.test/2f1c-44", ""},
      {"file:///etc/passwd", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_file_name(c.address), c.expected) << c.address;
  }
}

struct CleanCase {
  std::string raw;
  std::string expected;
};

// many_chinese is 100 three-byte characters, or 300 bytes. Truncation keeps whole characters, so
// the stem shrinks to the largest multiple of 3 bytes that fits beside ".txt", which gives
// (max_file_name_bytes - 4) / 3 characters.
TEST(DownloadNames, CleanFileName) {
  const std::string chinese = "\xE6\x8A\xA5";  // 报, three bytes
  std::string many_chinese;
  for (int i = 0; i < 100; ++i)
    many_chinese += chinese;
  // For ASCII stems the cut falls on max_file_name_bytes minus the extension length: 296 'a's plus
  // ".txt" keep max_file_name_bytes - 4 'a's, and ".tar.gz" keeps its 7 bytes whole. Separators
  // become "_" before leading dots and spaces are trimmed, so "../../x" becomes "_.._x". Names
  // left empty fall back to "download". Each control character or multibyte format mark becomes
  // one "_", each invalid byte becomes its own "_", and spaces before the extension are dropped.
  std::string kept_chinese;
  for (std::size_t i = 0; i < (max_file_name_bytes - 4) / 3; ++i)
    kept_chinese += chinese;
  const std::vector<CleanCase> cases = {
      {"report.pdf", "report.pdf"},
      {"quarterly report (final).pdf", "quarterly report (final).pdf"},
      {"../../x", "_.._x"},
      {"..\\..\\evil.sh", "_.._evil.sh"},
      {"/etc/passwd", "_etc_passwd"},
      {".bashrc", "bashrc"},
      {"...", "download"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"  . hidden.txt  ", "hidden.txt"},
      {"a\nb\rc\td.txt", "a_b_c_d.txt"},
      {std::string("nul\0byte.txt", 12), "nul_byte.txt"},
      {"del\x7F.txt", "del_.txt"},
      {"c1\xC2\x85.txt", "c1_.txt"},
      {"invoice\xE2\x80\xAEtxt.exe", "invoice_txt.exe"},
      {"isolate\xE2\x81\xA6x.txt", "isolate_x.txt"},
      {"\xE6\x8A\xA5\xE4\xBB\xB7\xE5\x8D\x95 2025.xlsx",
       "\xE6\x8A\xA5\xE4\xBB\xB7\xE5\x8D\x95 2025.xlsx"},
      {"emoji \xF0\x9F\x93\x84.pdf", "emoji \xF0\x9F\x93\x84.pdf"},
      // Each invalid byte is one "_"; a valid sequence beside it stays whole.
      {"bad\xFF\xFE.txt", "bad__.txt"},
      {"cut\xE6\x8A.txt", "cut__.txt"},
      {"overlong\xC0\xAF.txt", "overlong__.txt"},
      {"surrogate\xED\xA0\x80.txt", "surrogate___.txt"},
      {"high\xF4\x90\x80\x80.txt", "high____.txt"},
      {std::string(296, 'a') + ".txt", std::string(max_file_name_bytes - 4, 'a') + ".txt"},
      {std::string(300, 'b'), std::string(max_file_name_bytes, 'b')},
      {std::string(250, 'c') + ".tar.gz", std::string(max_file_name_bytes - 7, 'c') + ".tar.gz"},
      {many_chinese + ".txt", kept_chinese + ".txt"},
      {std::string(190, 'd') + "          .txt", std::string(190, 'd') + ".txt"},
  };
  // Every row is also checked against the general rules: length, no '/', and no leading dot.
  // front() relies on the result never being empty, which the fallback rows show.
  for (const auto& c : cases) {
    std::string cleaned = clean_file_name(c.raw);
    EXPECT_EQ(cleaned, c.expected) << c.raw;
    EXPECT_LE(cleaned.size(), max_file_name_bytes) << c.raw;
    EXPECT_EQ(cleaned.find('/'), std::string::npos) << c.raw;
    EXPECT_NE(cleaned.front(), '.') << c.raw;
  }
  // The second argument replaces "download" as the fallback name.
  EXPECT_EQ(clean_file_name("..", "data.bin"), "data.bin");
}

struct NumberCase {
  const char* name;
  unsigned n;
  const char* expected;
};

// n of 0 returns the name unchanged. The number goes before the last extension, or before a
// two-part extension whose middle part is tar in any case. A bare "tar.gz" is numbered before
// ".gz". A name with no dot, or with an over-long extension, gets the number appended at the end.
TEST(DownloadNames, NumberedFileName) {
  const std::vector<NumberCase> cases = {
      {"report.pdf", 0, "report.pdf"},
      {"report.pdf", 1, "report (1).pdf"},
      {"report.pdf", 12, "report (12).pdf"},
      {"archive.tar.gz", 2, "archive (2).tar.gz"},
      {"archive.TAR.xz", 1, "archive (1).TAR.xz"},
      {"tar.gz", 1, "tar (1).gz"},
      {"README", 3, "README (3)"},
      {"version.1.2.zip", 1, "version.1.2 (1).zip"},
      {"strange.extension-that-is-too-long", 1, "strange.extension-that-is-too-long (1)"},
      {"\xE6\x8A\xA5\xE4\xBB\xB7.xlsx", 1, "\xE6\x8A\xA5\xE4\xBB\xB7 (1).xlsx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numbered_file_name(c.name, c.n), c.expected) << c.name << " " << c.n;
  }
}

// Names in taken make the callback report taken, and names in failing make it report failed.
// attempts caps how many candidates are offered, and expected_tries counts the callback calls.
struct PlaceCase {
  const char* what;
  std::set<std::string> taken;
  std::set<std::string> failing;
  unsigned attempts;
  std::optional<std::string> expected;
  unsigned expected_tries;
};

// A taken result moves on to the next number, so the first free number wins even when a later one
// is taken. A failed result stops at once with nullopt instead of trying another name. Running out
// of attempts also gives nullopt, after exactly that many tries.
TEST(DownloadNames, PlaceUnderFreeName) {
  const std::vector<PlaceCase> cases = {
      {"free name", {}, {}, 10000, "report.pdf", 1},
      {"the user's own file", {"report.pdf"}, {}, 10000, "report (1).pdf", 2},
      {"three taken",
       {"report.pdf", "report (1).pdf", "report (2).pdf"},
       {},
       10000,
       "report (3).pdf",
       4},
      {"a gap is filled", {"report.pdf", "report (2).pdf"}, {}, 10000, "report (1).pdf", 2},
      {"a failure is not a taken name", {"report.pdf"}, {"report (1).pdf"}, 10000, std::nullopt, 2},
      {"every name taken", {"report.pdf", "report (1).pdf"}, {}, 2, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tried;
    auto chosen = place_under_free_name(
        "report.pdf",
        [&](const std::string& candidate) {
          tried.push_back(candidate);
          // failing is checked first, so a name listed in both sets reports failed.
          if (c.failing.count(candidate)) return Placement::failed;
          return c.taken.count(candidate) ? Placement::taken : Placement::placed;
        },
        c.attempts);
    EXPECT_EQ(chosen, c.expected) << c.what;
    // The call count proves where placement stopped, not only which name it chose.
    EXPECT_EQ(tried.size(), c.expected_tries) << c.what;
  }
}

}  // namespace
