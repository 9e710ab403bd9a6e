/*
 * Checks shell::read_update_manifest, which reads a release manifest body against the running
 * version 1.0.1 and the windows-x86_64 target. It yields an error, no update, or the update to
 * offer. Table cases go through check(), which compares the kind of outcome, the new version or
 * exact error text, and the chosen download address in normalised form. The tables cover version
 * text and the newer rule, where the address comes from, member types, platform entries, which
 * error wins when several apply, the pub_date format, the fields an update carries, nesting depth
 * and the UTF-8 form of decoding errors.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/updater.hpp"

namespace {

// Every read uses this target, so only this platform's entry can supply the download address.
constexpr const char* target = "windows-x86_64";

// Every newer-than comparison in this file is against this version.
shell::Version running_version() { return *shell::parse_version("1.0.1"); }

// Returns the reader's result type unchanged, so check() can inspect ok, has_value and error.
auto read(const std::string& body) {
  return shell::read_update_manifest(body, running_version(), target);
}

// A top-level pair that every case needs unless it is about that pair.
const std::string pair = R"("url":"https://dl.example.com/z.msi","signature":"sig")";

enum class Outcome { Update, NoUpdate, Error, ErrorStartingWith };

struct ManifestCase {
  const char* name;
  std::string body;
  Outcome outcome;
  std::string expected;  // the new version text, or the error text (or its start)
  // The default expected download address, matching pair's url, for cases that do not name one.
  std::string url = "https://dl.example.com/z.msi";
};

// An ASSERT failure returns from this helper, so it ends the rest of that table, not only the
// failing case.
void check(const std::vector<ManifestCase>& cases) {
  for (const auto& c : cases) {
    // Names the case and prints its body, because every table shares this helper.
    SCOPED_TRACE(std::string(c.name) + ": " + c.body);
    auto result = read(c.body);
    switch (c.outcome) {
    case Outcome::Update:
      ASSERT_TRUE(result.ok()) << result.error().message;
      ASSERT_TRUE(result->has_value());
      EXPECT_EQ((*result)->version, c.expected);
      EXPECT_EQ((*result)->download_url.href(), c.url);
      break;
    case Outcome::NoUpdate:
      ASSERT_TRUE(result.ok()) << result.error().message;
      // On an unexpected update, the failure prints the version that was found.
      EXPECT_FALSE(result->has_value()) << (*result)->version;
      break;
    case Outcome::Error:
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message, c.expected);
      break;
    case Outcome::ErrorStartingWith:
      ASSERT_FALSE(result.ok());
      // Only the start is compared, for messages whose tail is left to the parser or URL library.
      EXPECT_TRUE(result.error().message.starts_with(c.expected)) << result.error().message;
      break;
    }
  }
}

// A leading lowercase v, even when repeated, is stripped; an upper-case V, or a v between the
// numbers, is refused with the parser's message. A pre-release of the running version counts as
// older, build metadata on an equal version counts as newer, and name stands in for a missing
// version.
TEST(UpdateManifest, VersionTextAndNewerRule) {
  check({
      {"newer", R"({"version":"1.0.2",)" + pair + "}", Outcome::Update, "1.0.2"},
      {"one v", R"({"version":"v1.0.2",)" + pair + "}", Outcome::Update, "1.0.2"},
      {"two v", R"({"version":"vv1.0.2",)" + pair + "}", Outcome::Update, "1.0.2"},
      {"equal", R"({"version":"1.0.1",)" + pair + "}", Outcome::NoUpdate, ""},
      {"older", R"({"version":"1.0.0",)" + pair + "}", Outcome::NoUpdate, ""},
      {"equal with v", R"({"version":"v1.0.1",)" + pair + "}", Outcome::NoUpdate, ""},
      {"pre-release of the running", R"({"version":"1.0.1-rc.1",)" + pair + "}", Outcome::NoUpdate,
       ""},
      {"pre-release of the next", R"({"version":"1.0.2-rc.1",)" + pair + "}", Outcome::Update,
       "1.0.2-rc.1"},
      {"build metadata tie-break", R"({"version":"1.0.1+5",)" + pair + "}", Outcome::Update,
       "1.0.1+5"},
      {"major jump", R"({"version":"2.0.0",)" + pair + "}", Outcome::Update, "2.0.0"},
      {"name instead of version", R"({"name":"1.0.2",)" + pair + "}", Outcome::Update, "1.0.2"},
      {"upper-case V", R"({"version":"V1.0.2",)" + pair + "}", Outcome::Error,
       R"(invalid semantic version "V1.0.2": unexpected character 'V' while parsing major )"
       "version number"},
      {"two numbers", R"({"version":"1.0",)" + pair + "}", Outcome::Error,
       R"(invalid semantic version "1.0": unexpected end of input after minor version number, )"
       "expected '.'"},
      {"v in the middle", R"({"version":"v1.v0.2",)" + pair + "}", Outcome::Error,
       R"(invalid semantic version "v1.v0.2": unexpected character 'v' while parsing minor )"
       "version number"},
  });
}

// An entry for the target takes precedence over the top-level url and signature. A platforms
// object without the target is an error only when the release is newer. Addresses are normalised:
// lower-cased scheme and host, root path added, default port dropped, blank percent-encoded. An
// empty signature is accepted, and of a repeated platform key the last one is used.
TEST(UpdateManifest, DownloadAddressSelectionAndForm) {
  const std::string entry = R"({"url":"https://cdn.example.com/win.msi","signature":"w"})";
  check({
      {"platform entry wins over the top-level pair",
       R"({"version":"1.0.2",)" + pair + R"(,"platforms":{"windows-x86_64":)" + entry + "}}",
       Outcome::Update, "1.0.2", "https://cdn.example.com/win.msi"},
      {"platforms null: top-level pair", R"({"version":"1.0.2","platforms":null,)" + pair + "}",
       Outcome::Update, "1.0.2"},
      {"platforms without the target, newer",
       R"({"version":"1.0.2","platforms":{"linux-x86_64":)" + entry + "}}", Outcome::Error,
       R"(the platform "windows-x86_64" was not found in the response's "platforms" object)"},
      {"platforms without the target, top-level pair present",
       R"({"version":"1.0.2",)" + pair + R"(,"platforms":{}})", Outcome::Error,
       R"(the platform "windows-x86_64" was not found in the response's "platforms" object)"},
      {"platforms without the target, not newer",
       R"({"version":"1.0.1","platforms":{"linux-x86_64":)" + entry + "}}", Outcome::NoUpdate, ""},
      {"platforms without url at top level needs no top-level pair",
       R"({"version":"1.0.2","platforms":{"windows-x86_64":)" + entry + "}}", Outcome::Update,
       "1.0.2", "https://cdn.example.com/win.msi"},
      {"empty signature", R"({"version":"1.0.2","url":"https://a.example/","signature":""})",
       Outcome::Update, "1.0.2", "https://a.example/"},
      {"empty signature in entry",
       R"({"version":"1.0.2","platforms":{"windows-x86_64":{"url":"https://a.example/x",)"
       R"("signature":""}}})",
       Outcome::Update, "1.0.2", "https://a.example/x"},
      {"upper-case scheme and host",
       R"({"version":"1.0.2","url":"HTTPS://DL.Example.COM/Setup.MSI","signature":"s"})",
       Outcome::Update, "1.0.2", "https://dl.example.com/Setup.MSI"},
      {"scheme and host only",
       R"({"version":"1.0.2","url":"https://dl.example.com","signature":"s"})", Outcome::Update,
       "1.0.2", "https://dl.example.com/"},
      {"default port dropped, blank encoded",
       R"({"version":"1.0.2","url":"https://dl.example.com:443/a b","signature":"s"})",
       Outcome::Update, "1.0.2", "https://dl.example.com/a%20b"},
      {"last entry of a repeated platform key",
       R"({"version":"1.0.2","platforms":{"windows-x86_64":{"url":"https://a.example/1",)"
       R"("signature":"1"},"windows-x86_64":{"url":"https://a.example/2","signature":"2"}}})",
       Outcome::Update, "1.0.2", "https://a.example/2"},
  });
}

// Wrong member types are reported with the offending value. notes may be null, enforced is not
// type-checked, unknown members are ignored and member names are case-sensitive. A relative url is
// refused, checked only up to its opening parenthesis, and a manifest that is not an object is
// refused outright.
TEST(UpdateManifest, MemberTypes) {
  check({
      {"notes null accepted", R"({"version":"1.0.2","notes":null,)" + pair + "}", Outcome::Update,
       "1.0.2"},
      {"notes number", R"({"version":"1.0.2","notes":5,)" + pair + "}", Outcome::Error,
       "invalid type: integer `5`, expected a string"},
      {"version number", R"({"version":5,)" + pair + "}", Outcome::Error,
       "invalid type: integer `5`, expected a string"},
      {"pub_date number", R"({"version":"1.0.2","pub_date":1.5,)" + pair + "}", Outcome::Error,
       "invalid type: floating point `1.5`, expected a string"},
      {"platforms array", R"({"version":"1.0.2","platforms":[],)" + pair + "}", Outcome::Error,
       "invalid type: sequence, expected a map"},
      {"url boolean", R"({"version":"1.0.2","url":true,"signature":"s"})", Outcome::Error,
       "invalid type: boolean `true`, expected a string"},
      {"signature object", R"({"version":"1.0.2","url":"https://a.example/","signature":{}})",
       Outcome::Error, "invalid type: map, expected a string"},
      {"url not absolute", R"({"version":"1.0.2","url":"/download/z.msi","signature":"s"})",
       Outcome::ErrorStartingWith,
       R"(invalid value: string "/download/z.msi", expected an absolute URL ()"},
      {"enforced of any type is ignored", R"({"version":"1.0.2","enforced":1,)" + pair + "}",
       Outcome::Update, "1.0.2"},
      {"unknown members ignored", R"({"version":"1.0.2","extra":[1,{"a":null}],)" + pair + "}",
       Outcome::Update, "1.0.2"},
      {"member names are case-sensitive", R"({"Version":"1.0.2",)" + pair + "}", Outcome::Error,
       "missing field `version`"},
      {"array manifest rejected", R"(["1.0.2",null,null,null,"https://a.example/","s"])",
       Outcome::Error, "invalid type: sequence, expected an update manifest map"},
      {"string manifest rejected", R"("1.0.2")", Outcome::Error,
       R"(invalid type: string "1.0.2", expected an update manifest map)"},
  });
}

// Every entry under platforms is validated, not only the target's, and even when the release is
// not newer. Each entry must be an object whose url and signature are present non-null strings,
// with no member repeated; extra members are allowed.
TEST(UpdateManifest, PlatformEntriesAreAllChecked) {
  const std::string good = R"("windows-x86_64":{"url":"https://a.example/w","signature":"w"})";
  check({
      {"second entry with a relative url",
       R"({"version":"1.0.2","platforms":{)" + good +
           R"(,"linux-x86_64":{"url":"linux.tar.gz","signature":"l"}}})",
       Outcome::ErrorStartingWith, R"(invalid value: string "linux.tar.gz", expected an )"},
      {"bad entry rejects even when not newer",
       R"({"version":"1.0.0","platforms":{)" + good +
           R"(,"linux-x86_64":{"url":"linux.tar.gz","signature":"l"}}})",
       Outcome::ErrorStartingWith, R"(invalid value: string "linux.tar.gz", expected an )"},
      {"entry without signature",
       R"({"version":"1.0.2","platforms":{"darwin-aarch64":{"url":"https://a.example/m"},)" + good +
           "}}",
       Outcome::Error, "missing field `signature`"},
      {"entry without url",
       R"({"version":"1.0.2","platforms":{"darwin-aarch64":{"signature":"m"}}})", Outcome::Error,
       "missing field `url`"},
      {"entry url null",
       R"({"version":"1.0.2","platforms":{"windows-x86_64":{"url":null,"signature":"m"}}})",
       Outcome::Error, "invalid type: null, expected a string"},
      {"entry not an object", R"({"version":"1.0.2","platforms":{"windows-x86_64":"x"}})",
       Outcome::Error, R"(invalid type: string "x", expected a platform entry map)"},
      {"entry repeats url",
       R"({"version":"1.0.2","platforms":{"windows-x86_64":{"url":"https://a.example/",)"
       R"("url":"https://b.example/","signature":"s"}}})",
       Outcome::Error, "duplicate field `url`"},
      {"entry extra members ignored",
       R"({"version":"1.0.2","platforms":{"windows-x86_64":{"url":"https://a.example/w",)"
       R"("signature":"w","size":12}}})",
       Outcome::Update, "1.0.2", "https://a.example/w"},
  });
}

// Errors met while reading members, such as a wrong type or a repeated version (name counts as
// version), come in document order. After reading, a missing version is reported before a bad
// pub_date, then a missing url, then a missing signature. A null url or signature counts as
// missing, and a missing url fails even when the release is older.
TEST(UpdateManifest, ErrorTableAndTheOrderOfFirstFailure) {
  check({
      {"not JSON", "<html>", Outcome::ErrorStartingWith, "error decoding response body: "},
      {"empty body", "", Outcome::ErrorStartingWith, "error decoding response body: "},
      {"body breaks off", R"({"version":"1.0.2","url":"https://a.exa)", Outcome::ErrorStartingWith,
       "error decoding response body: "},
      {"trailing text", R"({"version":"1.0.2"} x)", Outcome::ErrorStartingWith,
       "error decoding response body: "},
      {"both version and name", R"({"version":"1.0.2","name":"1.0.2",)" + pair + "}",
       Outcome::Error, "duplicate field `version`"},
      {"name then version", R"({"name":"1.0.2","version":"1.0.3",)" + pair + "}", Outcome::Error,
       "duplicate field `version`"},
      {"version twice", R"({"version":"1.0.2","version":"1.0.2",)" + pair + "}", Outcome::Error,
       "duplicate field `version`"},
      {"notes twice", R"({"version":"1.0.2","notes":"a","notes":"b",)" + pair + "}", Outcome::Error,
       "duplicate field `notes`"},
      {"ill-typed first version before the duplicate", R"({"version":5,"name":"1.0.2"})",
       Outcome::Error, "invalid type: integer `5`, expected a string"},
      {"neither version nor name", "{" + pair + "}", Outcome::Error, "missing field `version`"},
      {"member type before missing version", R"({"notes":5})", Outcome::Error,
       "invalid type: integer `5`, expected a string"},
      {"missing version before pub_date", R"({"pub_date":"yesterday"})", Outcome::Error,
       "missing field `version`"},
      {"pub_date before url", R"({"version":"1.0.2","pub_date":"2024-05-01"})", Outcome::Error,
       "invalid value for `pub_date`: premature end of input"},
      {"no url", R"({"version":"1.0.2","signature":"s"})", Outcome::Error,
       "the `url` field was not set on the updater response"},
      {"url null", R"({"version":"1.0.2","url":null,"signature":"s"})", Outcome::Error,
       "the `url` field was not set on the updater response"},
      {"no url and no signature", R"({"version":"1.0.2"})", Outcome::Error,
       "the `url` field was not set on the updater response"},
      {"no signature", R"({"version":"1.0.2","url":"https://a.example/"})", Outcome::Error,
       "the `signature` field was not set on the updater response"},
      {"signature null", R"({"version":"1.0.2","url":"https://a.example/","signature":null})",
       Outcome::Error, "the `signature` field was not set on the updater response"},
      {"missing url even when not newer", R"({"version":"1.0.0"})", Outcome::Error,
       "the `url` field was not set on the updater response"},
  });
}

struct DateCase {
  const char* pub_date;
  const char* error;  // nullptr when accepted
};

// Only a full RFC 3339 date-time is accepted. Lower-case t and z, fractional seconds and any
// offset below 24 hours are allowed; a leap second is allowed only where it falls at 23:59:60 UTC
// once the offset is applied. Each refusal names the failing component.
TEST(UpdateManifest, PubDateMustBeAnRfc3339DateTime) {
  const std::vector<DateCase> cases = {
      {"2024-05-01T12:00:00Z", nullptr},
      {"2024-05-01t12:00:00z", nullptr},
      {"2024-05-01T12:00:00.123456789+02:00", nullptr},
      {"2024-02-29T00:00:00-23:59", nullptr},
      {"2016-12-31T23:59:60Z", nullptr},
      {"2017-01-01T01:59:60+02:00", nullptr},  // 23:59:60 UTC
      {"", "premature end of input"},
      {"2024-05-01", "premature end of input"},
      {"2024-05-01T12:00:00", "premature end of input"},
      {"2024-05-01T12:00:00.", "premature end of input"},
      {"2024-05-01T12:00:00+02", "premature end of input"},
      {"2024-05-01 12:00:00Z", "expected `T` after the `day` component, found invalid characters"},
      {"2024-5-01T12:00:00Z", "the `month` component could not be parsed: input contains invalid "
                              "characters"},
      {"2024-05-01T12:00:00.Z", "the `subsecond` component could not be parsed: expected at "
                                "least one digit"},
      {"2024-05-01T12:00:00+0200", "expected `:` after the `offset hour` component, found "
                                   "invalid characters"},
      {"2024-05-01T12:00:00 Z", "the `offset` component could not be parsed: expected `Z`, `+` "
                                "or `-`"},
      {"2024-05-01T12:00:00Zjunk", "unexpected trailing characters"},
      {"2024-13-01T12:00:00Z", "the `month` component is out of range"},
      {"2024-00-01T12:00:00Z", "the `month` component is out of range"},
      {"2023-02-29T12:00:00Z", "the `day` component is out of range"},
      {"2024-04-31T12:00:00Z", "the `day` component is out of range"},
      {"2024-05-01T24:00:00Z", "the `hour` component is out of range"},
      {"2024-05-01T12:60:00Z", "the `minute` component is out of range"},
      {"2024-05-01T12:00:61Z", "the `second` component is out of range"},
      {"2024-05-01T12:00:60Z",
       "the `second` component is out of range: a leap second is only valid at 23:59:60 UTC"},
      {"2024-05-01T12:00:00+24:00", "the `offset hour` component is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pub_date);
    // Json(...).dump() quotes and escapes the date text, so every case string forms a valid JSON
    // member.
    auto result = read(R"({"version":"1.0.2","pub_date":)" + shell::Json(c.pub_date).dump() + "," +
                       pair + "}");
    if (c.error == nullptr) {
      ASSERT_TRUE(result.ok()) << result.error().message;
      ASSERT_TRUE(result->has_value());
      // An accepted date is kept exactly as written, not reformatted.
      EXPECT_EQ((*result)->pub_date, std::optional<std::string>(c.pub_date));
    } else {
      ASSERT_FALSE(result.ok());
      // Every date error carries the invalid value for `pub_date` prefix ahead of the parser's
      // text.
      EXPECT_EQ(result.error().message, std::string("invalid value for `pub_date`: ") + c.error);
    }
  }
}

TEST(UpdateManifest, UpdateCarriesAllFieldsAndTheRawManifest) {
  // The body has both a platform entry and a top-level pair. The entry's normalised address and
  // signature are used and the version loses its v, while the unknown and enforced members survive
  // only in raw_json.
  const std::string body =
      R"({"version":"v1.2.0-beta.1+exp.sha.5114f85","notes":"Fixes \"search\"\n修复",)"
      R"("pub_date":"2024-05-01T12:00:00Z","enforced":"1","extra":{"k":[1,2.5,null]},)"
      R"("platforms":{"windows-x86_64":{"url":"HTTPS://DL.example.com:443","signature":"c2ln"}},)"
      R"("url":"https://unused.example/","signature":"unused"})";
  auto result = read(body);
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_TRUE(result->has_value());
  const shell::AvailableUpdate& update = **result;
  EXPECT_EQ(update.current_version, "1.0.1");
  EXPECT_EQ(update.version, "1.2.0-beta.1+exp.sha.5114f85");
  EXPECT_EQ(update.download_url.href(), "https://dl.example.com/");
  EXPECT_EQ(update.signature, "c2ln");
  EXPECT_EQ(update.notes, std::optional<std::string>("Fixes \"search\"\n修复"));
  EXPECT_EQ(update.pub_date, std::optional<std::string>("2024-05-01T12:00:00Z"));
  EXPECT_EQ(update.target, "windows-x86_64");
  // Kept as written: member order, the leading "v", the program's own "enforced".
  EXPECT_EQ(update.raw_json, shell::Json::parse(body));
  EXPECT_EQ(shell::to_compact_json(update.raw_json), shell::Json::parse(body).dump());
  // version sorts after every other member name here, so finding it first shows that members keep
  // their written order rather than being sorted.
  EXPECT_EQ(update.raw_json.begin().key(), "version");
  EXPECT_EQ(update.raw_json["version"], "v1.2.0-beta.1+exp.sha.5114f85");

  // Null notes and pub_date yield empty optionals, while raw_json keeps the nulls.
  auto without_optional = read(R"({"version":"1.0.2","notes":null,"pub_date":null,)" + pair + "}");
  ASSERT_TRUE(without_optional.ok()) << without_optional.error().message;
  ASSERT_TRUE(without_optional->has_value());
  EXPECT_FALSE((*without_optional)->notes.has_value());
  EXPECT_FALSE((*without_optional)->pub_date.has_value());
  EXPECT_TRUE((*without_optional)->raw_json["notes"].is_null());
}

// Builds depth opening brackets followed by as many closing ones; for example, nested(2) is [[]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A hostile site can send brackets nested far deeper than any manifest; the reader refuses them
// with an error instead of overflowing the worker thread's stack.
TEST(UpdateManifest, NestingDepthIsLimited) {
  const std::string too_deep =
      "error decoding response body: arrays and objects nested deeper than 128 levels";
  // The manifest object is itself one level. So 127 arrays under extra make 128 levels and pass,
  // while 128 make 129 and fail. The unclosed case fails with the same message, so the depth limit
  // triggers before a missing end is noticed.
  check({
      {"127 levels under the manifest",
       R"({"version":"1.0.2",)" + pair + R"(,"extra":)" + nested(127) + "}", Outcome::Update,
       "1.0.2"},
      {"128 levels under the manifest",
       R"({"version":"1.0.2",)" + pair + R"(,"extra":)" + nested(128) + "}", Outcome::Error,
       too_deep},
      {"100,000 nested arrays", nested(100000), Outcome::Error, too_deep},
      {"100,000 nested objects",
       [] {
         std::string body;
         // Opens 100,000 objects, each holding only the member a, before the innermost value 1.
         for (int i = 0; i < 100000; ++i)
           body += R"({"a":)";
         return body + "1" + std::string(100000, '}');
       }(),
       Outcome::Error, too_deep},
      {"unclosed nesting", std::string(100000, '['), Outcome::Error, too_deep},
  });
}

// The parser's error quotes the bytes it read last; from a body with ill-formed UTF-8 those are
// replaced, so the error text can be printed and written as JSON.
TEST(UpdateManifest, DecodingErrorsAreUtf8Text) {
  // Each body holds ill-formed UTF-8 in a different place: inside a string, outside one, or cut
  // off at the very end.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"lone continuation byte", "{\"version\":\"1.0.2\",\"notes\":\"caf\x80\"}"},
      {"overlong encoding", "{\"version\":\"1.0.2\",\"notes\":\"\xc0\xaf\"}"},
      {"invalid byte outside a string", "{\"version\":\xff}"},
      {"cut-off sequence at the end", "{\"notes\":\"\xe4\xbd"},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    auto result = read(body);
    ASSERT_FALSE(result.ok());
    const std::string& message = result.error().message;
    EXPECT_TRUE(message.starts_with("error decoding response body: ")) << message;
    // Serialising the message as a JSON string is how this checks that the message is valid UTF-8.
    EXPECT_NO_THROW((void)shell::Json(message).dump()) << message;
  }
}

}  // namespace
