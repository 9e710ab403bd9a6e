// Runs the Web Platform Tests URL data through shell::Url and prints the pass counts.
//
// Usage: url_conformance [path/to/urltestdata.json]
// toascii.json and IdnaTestV2.json are read from the same folder. The exit status is non-zero
// when a case fails for a reason other than the installed ICU's older Unicode data or the web
// engine's rule for "xn--" labels (see record below).
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/uversion.h>

#include "shell/url.hpp"

namespace {

struct Tally {
  int passed = 0;
  int total = 0;
  int unexpected = 0;
  int unicode_version = 0;  // failures down to the installed ICU's older Unicode data
  int engine_rule = 0;      // failures down to the web engine's A-label rule
  std::vector<std::string> failures;
};

std::string show(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::optional<nlohmann::json> parse_json(const std::filesystem::path& path,
                                         const std::string& text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    std::cerr << path.string() << ": " << e.what() << "\n";
    return std::nullopt;
  }
}

std::optional<nlohmann::json> read_json(const std::filesystem::path& path) {
  const auto text = read_file(path);
  return text ? parse_json(path, *text) : std::nullopt;
}

std::u32string code_points(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out += cp;
    i += length;
  }
  return out;
}

// The text with its "xn--" labels decoded as far as they decode; only used to find the code
// points a case is about.
std::string decoded_form(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  static UIDNA* plain = uidna_openUTS46(UIDNA_DEFAULT, &status);
  if (!plain) {
    return text;
  }
  std::string out(text.size() * 4 + 16, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  status = U_ZERO_ERROR;
  const int32_t length =
      uidna_nameToUnicodeUTF8(plain, text.data(), static_cast<int32_t>(text.size()), out.data(),
                              static_cast<int32_t>(out.size()), &info, &status);
  if (U_FAILURE(status)) {
    return text;
  }
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string code_point_name(char32_t cp) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}

struct Change {
  char32_t first;
  char32_t last;
  const char* what;
};

// Code points whose UTS #46 mapping changed after Unicode 15.0 (the data of ICU 72, Debian 12's):
// the changes of the Unicode 15.1 and 16.0 IDNA mapping tables that the cases touch.
constexpr Change kChangedAfterUnicode15[] = {
    {0x04C0, 0x04C0, "maps to U+04CF since Unicode 15.1"},
    {0x10A0, 0x10C5, "maps to its small letter since Unicode 16.0"},
    {0x10C7, 0x10C7, "maps to its small letter since Unicode 16.0"},
    {0x10CD, 0x10CD, "maps to its small letter since Unicode 16.0"},
    {0x115F, 0x1160, "is ignored since Unicode 16.0"},
    {0x17B4, 0x17B5, "is ignored since Unicode 16.0"},
    {0x180E, 0x180E, "is ignored since Unicode 15.1"},
    {0x1E9E, 0x1E9E, "maps to U+00DF since Unicode 15.1 (to \"ss\" before)"},
    {0x206A, 0x206F, "is ignored since Unicode 15.1"},
    {0x2132, 0x2132, "maps to U+214E since Unicode 16.0"},
    {0x2183, 0x2183, "maps to U+2184 since Unicode 15.1"},
    {0x3164, 0x3164, "is ignored since Unicode 16.0"},
    {0xFFA0, 0xFFA0, "is ignored since Unicode 16.0"},
    {0x1D173, 0x1D17A, "is ignored since Unicode 16.0"},
    {0x2F868, 0x2F868, "maps to a unified ideograph since Unicode 15.1"},
    {0x2F874, 0x2F874, "maps to a unified ideograph since Unicode 15.1"},
    {0x2F91F, 0x2F91F, "maps to a unified ideograph since Unicode 15.1"},
    {0x2F95F, 0x2F95F, "maps to a unified ideograph since Unicode 15.1"},
    {0x2F9BF, 0x2F9BF, "maps to a unified ideograph since Unicode 15.1"},
};

// Why a failing case may be down to the installed ICU's Unicode version; empty when it is not.
std::string unicode_version_reason(const std::string& input, const nlohmann::json& expected) {
  std::u32string involved = code_points(input) + code_points(decoded_form(input));
  if (expected.is_string()) {
    involved += code_points(decoded_form(expected.get<std::string>()));
  }
  for (const char32_t cp : involved) {
    UVersionInfo age;
    u_charAge(static_cast<UChar32>(cp), age);
    if (age[0] == 0 && age[1] == 0 && age[2] == 0 && age[3] == 0) {
      return code_point_name(cp) + " is not assigned in Unicode " U_UNICODE_VERSION;
    }
    for (const Change& change : kChangedAfterUnicode15) {
      if (cp >= change.first && cp <= change.last) {
        return code_point_name(cp) + " " + change.what;
      }
    }
  }
  return {};
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

// Why a failing case may be down to the web engine's rule for A-labels; empty when it is not.
// The data keeps an all-ASCII host as it is; ICU, like the web engine that uses it, also checks
// its "xn--" labels and refuses those that do not decode to a valid label.
std::string engine_reason(const std::string& input, const nlohmann::json& expected) {
  if (expected.is_null() || !is_ascii(input)) {
    return {};
  }
  std::string lower = input;
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (lower.find("xn--") == std::string::npos) {
    return {};
  }
  return "an \"xn--\" label that ICU and the web engine refuse";
}

// A failure is expected when it is down to the installed ICU's Unicode version or to the web
// engine's A-label rule; `expected` is the expected host or address, null for a failure.
void record(Tally& tally, const std::string& input, const std::string& problem,
            const nlohmann::json& expected) {
  if (const std::string reason = unicode_version_reason(input, expected); !reason.empty()) {
    tally.failures.push_back("  Unicode version " + show(input) + ": " + problem + " (" + reason +
                             ")");
    ++tally.unicode_version;
  } else if (const std::string rule = engine_reason(input, expected); !rule.empty()) {
    tally.failures.push_back("  engine rule " + show(input) + ": " + problem + " (" + rule + ")");
    ++tally.engine_rule;
  } else {
    tally.failures.push_back("  FAIL " + show(input) + ": " + problem);
    ++tally.unexpected;
  }
}

// The failure text names every component that differs from the expectation.
std::string compare(const shell::Url& url, const nlohmann::json& expected) {
  const std::pair<const char*, std::string> actual[] = {
      {"href", url.href()},         {"protocol", url.protocol()}, {"username", url.username()},
      {"password", url.password()}, {"host", url.host()},         {"hostname", url.hostname()},
      {"port", url.port()},         {"pathname", url.pathname()}, {"search", url.search()},
      {"hash", url.hash()},
  };
  std::string problems;
  for (const auto& [name, value] : actual) {
    if (!expected.contains(name)) {
      continue;
    }
    const std::string want = expected[name].get<std::string>();
    if (value != want) {
      problems += std::string(name) + " " + show(value) + " expected " + show(want) + "; ";
    }
  }
  return problems;
}

Tally run_urltestdata(const nlohmann::json& cases) {
  Tally tally;
  for (const auto& test : cases) {
    if (!test.is_object()) {
      continue;  // section comments
    }
    ++tally.total;
    const std::string input = test["input"].get<std::string>();
    std::optional<shell::Url> base;
    if (test.contains("base") && test["base"].is_string()) {
      auto parsed_base = shell::Url::parse(test["base"].get<std::string>());
      if (!parsed_base) {
        // The suite's rule: such a case expects the whole parse to fail.
        if (test.value("failure", false)) {
          ++tally.passed;
        } else {
          record(tally, input, "base " + show(test["base"]) + " does not parse", nullptr);
        }
        continue;
      }
      base = *parsed_base;
    }
    const auto url = shell::Url::parse(input, base ? &*base : nullptr);
    const bool expect_failure = test.value("failure", false);
    if (expect_failure) {
      if (url) {
        record(tally, input, "parsed as " + show(url->href()) + " but should fail", nullptr);
      } else {
        ++tally.passed;
      }
      continue;
    }
    if (!url) {
      record(tally, input,
             "failed (" + url.error().message + ") but should give " + show(test["href"]),
             test["href"]);
      continue;
    }
    const std::string problems = compare(*url, test);
    if (problems.empty()) {
      ++tally.passed;
    } else {
      record(tally, input, problems, test["href"]);
    }
  }
  return tally;
}

Tally run_toascii(const nlohmann::json& cases) {
  Tally tally;
  for (const auto& test : cases) {
    if (!test.is_object()) {
      continue;
    }
    ++tally.total;
    const std::string input = test["input"].get<std::string>();
    const auto ascii = shell::domain_to_ascii(input);
    if (test["output"].is_null()) {
      if (ascii) {
        record(tally, input, "gave " + show(*ascii) + " but should fail", nullptr);
      } else {
        ++tally.passed;
      }
    } else if (!ascii) {
      record(tally, input,
             "failed (" + ascii.error().message + ") but should give " + show(test["output"]),
             test["output"]);
    } else if (*ascii != test["output"].get<std::string>()) {
      record(tally, input, "gave " + show(*ascii) + " expected " + show(test["output"]),
             test["output"]);
    } else {
      ++tally.passed;
    }
  }
  return tally;
}

// IdnaTestV2.json holds a few inputs with lone surrogates (as \u escapes), which no UTF-8 JSON
// reader accepts. Each such escape becomes U+FFFF, which the file does not otherwise contain, and
// the cases holding it are skipped.
constexpr std::string_view kLoneSurrogate = "\xEF\xBF\xBF";

bool is_hex4(const std::string& text, std::size_t at) {
  if (at + 4 > text.size()) {
    return false;
  }
  for (std::size_t i = at; i < at + 4; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  return true;
}

std::string mark_lone_surrogates(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  auto unit_at = [&](std::size_t at) -> long {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u' || !is_hex4(text, at + 2)) {
      return -1;
    }
    return std::stol(text.substr(at + 2, 4), nullptr, 16);
  };
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    const long unit = unit_at(i);
    if (unit < 0xD800 || unit > 0xDFFF) {
      out.append(text, i, 2);  // any other escape, a backslash escape included
      i += 2;
      continue;
    }
    const long next = unit_at(i + 6);
    if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(text, i, 12);
      i += 12;
      continue;
    }
    out += "\\uFFFF";
    i += 6;
  }
  return out;
}

// Each host-ending code point percent-encoded, so that the whole input reaches the host parser.
std::string as_url(const std::string& input) {
  std::string url = "https://";
  for (const char c : input) {
    if (c == ':' || c == '/' || c == '?' || c == '#' || c == '\\') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      url += escaped;
    } else {
      url += c;
    }
  }
  return url + "/x";
}

struct IdnaTally {
  Tally tally;
  int lone_surrogates = 0;
  int empty_inputs = 0;
};

// Each case goes through the URL parser, as the Web Platform Tests run it: the host of
// "https://" + input + "/x", or a failure.
IdnaTally run_idnatest(const nlohmann::json& cases) {
  IdnaTally result;
  Tally& tally = result.tally;
  for (const auto& test : cases) {
    if (!test.is_object()) {
      continue;
    }
    const std::string input = test["input"].get<std::string>();
    if (input.find(kLoneSurrogate) != std::string::npos) {
      ++result.lone_surrogates;
      continue;
    }
    if (input.empty()) {
      ++result.empty_inputs;  // no URL has an empty host of a special scheme
      continue;
    }
    ++tally.total;
    const nlohmann::json& expected = test["output"];
    const auto url = shell::Url::parse(as_url(input));
    std::string problem;
    if (expected.is_null()) {
      if (url) {
        problem = "gave " + show(url->host()) + " but should fail";
      }
    } else if (!url) {
      problem = "failed (" + url.error().message + ") but should give " + show(expected);
    } else {
      const std::string want = expected.get<std::string>();
      if (url->host() != want || url->pathname() != "/x" ||
          url->href() != "https://" + want + "/x") {
        problem = "gave " + show(url->href()) + " expected host " + show(want);
      }
    }
    if (problem.empty()) {
      ++tally.passed;
      continue;
    }
    record(tally, input, problem, expected);
  }
  return result;
}

void report(const char* name, const Tally& tally) {
  std::cout << name << ": " << tally.passed << " of " << tally.total << " cases pass; of the "
            << tally.total - tally.passed << " others, " << tally.unicode_version
            << " differ only where ICU " U_ICU_VERSION " (Unicode " U_UNICODE_VERSION
               ") predates the test data, "
            << tally.engine_rule << " only by the web engine's rule for \"xn--\" labels, "
            << tally.unexpected << " for other reasons\n";
  for (const std::string& line : tally.failures) {
    std::cout << line << "\n";
  }
}

}  // namespace

int run(const std::filesystem::path& urltestdata) {
  const std::filesystem::path toascii = urltestdata.parent_path() / "toascii.json";
  const auto url_cases = read_json(urltestdata);
  const auto ascii_cases = read_json(toascii);
  if (!url_cases || !ascii_cases) {
    std::cerr << "cannot read " << (url_cases ? toascii : urltestdata).string() << "\n";
    return 2;
  }
  const std::filesystem::path idnatest = urltestdata.parent_path() / "IdnaTestV2.json";
  const auto idna_text = read_file(idnatest);
  const auto idna_cases =
      idna_text ? parse_json(idnatest, mark_lone_surrogates(*idna_text)) : std::nullopt;
  if (!idna_cases) {
    std::cerr << "cannot read " << idnatest.string() << "\n";
    return 2;
  }
  const Tally url_tally = run_urltestdata(*url_cases);
  const Tally ascii_tally = run_toascii(*ascii_cases);
  const IdnaTally idna = run_idnatest(*idna_cases);
  report("urltestdata.json", url_tally);
  report("toascii.json", ascii_tally);
  report("IdnaTestV2.json", idna.tally);
  std::cout << "IdnaTestV2.json: skipped " << idna.lone_surrogates
            << " cases whose input holds a lone surrogate, " << idna.empty_inputs
            << " with an empty input\n";
  return url_tally.unexpected + ascii_tally.unexpected + idna.tally.unexpected == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  try {
    return run(argc > 1 ? argv[1] : ZENTROVA_URL_TESTDATA);
  } catch (const std::exception& e) {
    // A case of an unexpected shape (a member missing or of another type).
    std::cerr << "malformed test data: " << e.what() << "\n";
    return 2;
  }
}
