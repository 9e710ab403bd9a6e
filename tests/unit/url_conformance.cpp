// Runs the Web Platform Tests URL data through shell::Url and prints the pass counts.
//
// Usage: url_conformance [path/to/urltestdata.json]
// toascii.json is read from the same folder. The exit status is non-zero when a case fails that
// is not listed in kUnsupported below.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "shell/url.hpp"

namespace {

// Cases this parser does not pass, by input text, each with its reason. IDNA comes from libidn2
// (2.3.3 on Debian 12), which differs from UTS #46 as the URL Standard uses it in two ways that
// cannot be switched off: it applies IDNA2008's DISALLOWED property, which rejects symbols and
// punctuation that UTS #46 admits, and its Unicode tables predate the changes of Unicode 15.1.
const std::map<std::string, std::string> kUnsupported = {
    {"https://%e2%98%83", "U+2603 SNOWMAN is DISALLOWED in IDNA2008 (libidn2)"},
    {"ftp://%e2%98%83", "U+2603 SNOWMAN is DISALLOWED in IDNA2008 (libidn2)"},
    {"a\u2020--", "U+2020 DAGGER is DISALLOWED in IDNA2008 (libidn2)"},
    {"-\u2020", "U+2020 DAGGER is DISALLOWED in IDNA2008 (libidn2)"},
    {"x01234567890123456789012345678901234567890123456789012345678901\u2020",
     "U+2020 DAGGER is DISALLOWED in IDNA2008, and libidn2 limits labels to 63 octets"},
    {"www.lookout\u2027net", "U+2027 HYPHENATION POINT is DISALLOWED in IDNA2008 (libidn2)"},
    {"\u2665.net", "U+2665 BLACK HEART SUIT is DISALLOWED in IDNA2008 (libidn2)"},
    {"look\u180eout.net", "U+180E is ignored since Unicode 15.1; libidn2's tables reject it"},
    {"look\u206bout.net", "U+206B is ignored since Unicode 15.1; libidn2's tables reject it"},
    {"\u04c0.com", "U+04C0 maps to U+04CF since Unicode 15.1; libidn2's tables reject it"},
    {"\U0002F868.com", "U+2F868 maps to U+36FC since Unicode 15.1; libidn2's tables reject it"},
    {"\u2183.com", "U+2183 maps to U+2184 since Unicode 15.1; libidn2's tables reject it"},
};

struct Tally {
  int passed = 0;
  int total = 0;
  int unexpected = 0;
  std::vector<std::string> failures;
};

std::string show(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::optional<nlohmann::json> read_json(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  std::stringstream text;
  text << file.rdbuf();
  try {
    return nlohmann::json::parse(text.str());
  } catch (const nlohmann::json::exception& e) {
    std::cerr << path.string() << ": " << e.what() << "\n";
    return std::nullopt;
  }
}

void record(Tally& tally, const std::string& input, const std::string& problem) {
  const auto known = kUnsupported.find(input);
  if (known == kUnsupported.end()) {
    tally.failures.push_back("  FAIL " + show(input) + ": " + problem);
    ++tally.unexpected;
  } else {
    tally.failures.push_back("  unsupported " + show(input) + ": " + problem + " (" +
                             known->second + ")");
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
      continue; // section comments
    }
    ++tally.total;
    const std::string input = test["input"].get<std::string>();
    std::optional<shell::Url> base;
    if (test.contains("base") && test["base"].is_string()) {
      auto parsed_base = shell::Url::parse(test["base"].get<std::string>());
      if (!parsed_base) {
        record(tally, input, "base " + show(test["base"]) + " does not parse");
        continue;
      }
      base = *parsed_base;
    }
    const auto url = shell::Url::parse(input, base ? &*base : nullptr);
    const bool expect_failure = test.value("failure", false);
    if (expect_failure) {
      if (url) {
        record(tally, input, "parsed as " + show(url->href()) + " but should fail");
      } else {
        ++tally.passed;
      }
      continue;
    }
    if (!url) {
      record(tally, input,
             "failed (" + url.error().message + ") but should give " + show(test["href"]));
      continue;
    }
    const std::string problems = compare(*url, test);
    if (problems.empty()) {
      ++tally.passed;
    } else {
      record(tally, input, problems);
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
        record(tally, input, "gave " + show(*ascii) + " but should fail");
      } else {
        ++tally.passed;
      }
    } else if (!ascii) {
      record(tally, input,
             "failed (" + ascii.error().message + ") but should give " + show(test["output"]));
    } else if (*ascii != test["output"].get<std::string>()) {
      record(tally, input, "gave " + show(*ascii) + " expected " + show(test["output"]));
    } else {
      ++tally.passed;
    }
  }
  return tally;
}

void report(const char* name, const Tally& tally) {
  std::cout << name << ": " << tally.passed << " of " << tally.total << " cases pass\n";
  for (const std::string& line : tally.failures) {
    std::cout << line << "\n";
  }
}

} // namespace

int run(const std::filesystem::path& urltestdata) {
  const std::filesystem::path toascii = urltestdata.parent_path() / "toascii.json";
  const auto url_cases = read_json(urltestdata);
  const auto ascii_cases = read_json(toascii);
  if (!url_cases || !ascii_cases) {
    std::cerr << "cannot read " << (url_cases ? toascii : urltestdata).string() << "\n";
    return 2;
  }
  const Tally url_tally = run_urltestdata(*url_cases);
  const Tally ascii_tally = run_toascii(*ascii_cases);
  report("urltestdata.json", url_tally);
  report("toascii.json", ascii_tally);
  return url_tally.unexpected + ascii_tally.unexpected == 0 ? 0 : 1;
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
