/*
 * Exercises the updater's settings reader and its checker builder through
 * shell::parse_updater_settings, shell::set_update_endpoints and shell::build_updater. Table cases
 * parse a JSON section and compare the result's ok state and exact error message. The builder
 * cases start from a config that already holds one endpoint, so a refused call can be seen to
 * leave it untouched. A built checker is then read back for its target, version, endpoints and
 * paths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/updater.hpp"

namespace {

// A pubkey member spliced into most sections, so that only the member a case is about can make the
// section fail.
const std::string pubkey = R"("pubkey":"dW50cnVzdGVk")";

struct SettingsCase {
  std::string section;
  const char* error;  // nullptr when accepted
};

TEST(UpdaterSettings, ReadsTheSectionAndRefusesMalformedOnes) {
  // Accepted sections show that unknown members, a null endpoints and a null windows all pass.
  // Refused ones pin the exact message, including that install mode names are case-sensitive and
  // that an http endpoint is refused when insecure transport is not allowed.
  const std::vector<SettingsCase> cases = {
      {R"({"dangerousInsecureTransportProtocol":true,"endpoints":[],)" + pubkey +
           R"(,"windows":{"installMode":"passive"}})",
       nullptr},
      {"{" + pubkey + "}", nullptr},
      {"{" + pubkey + R"(,"unknown":[1,2],"windows":{"installMode":"quiet","other":1}})", nullptr},
      {"{" + pubkey + R"(,"endpoints":null,"windows":null})", nullptr},
      {"{}", "missing field `pubkey`"},
      {R"({"pubkey":null})", "missing field `pubkey`"},
      {R"({"pubkey":5})", "invalid type: integer `5`, expected a string"},
      {"[]", "invalid type: sequence, expected the updater settings object"},
      {"{" + pubkey + R"(,"endpoints":"https://a.example/"})",
       R"(invalid type: string "https://a.example/", expected a sequence of strings)"},
      {"{" + pubkey + R"(,"endpoints":[1]})", "invalid type: integer `1`, expected a string"},
      {"{" + pubkey + R"(,"dangerousInsecureTransportProtocol":"true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {"{" + pubkey + R"(,"windows":{"installMode":"silent"}})",
       "unknown variant `silent`, expected one of `basicUi`, `quiet`, `passive`"},
      {"{" + pubkey + R"(,"windows":{"installMode":"Passive"}})",
       "unknown variant `Passive`, expected one of `basicUi`, `quiet`, `passive`"},
      {"{" + pubkey + R"(,"windows":{"installerArgs":"/S"}})",
       R"(invalid type: string "/S", expected a sequence of strings)"},
      {"{" + pubkey + R"(,"windows":[]})", "invalid type: sequence, expected a map"},
      {"{" + pubkey + R"(,"endpoints":["http://a.example/u.json"]})",
       "The configured updater endpoint must use a secure protocol like `https`."},
  };
  for (const auto& c : cases) {
    // Tags any failure with the JSON text of the case, since the table gives its cases no names.
    SCOPED_TRACE(c.section);
    auto config = shell::parse_updater_settings(shell::Json::parse(c.section));
    if (c.error == nullptr) {
      // The streamed message is evaluated only when the check fails, so error() is read only from
      // a failed result.
      EXPECT_TRUE(config.ok()) << config.error().message;
    } else {
      // ASSERT rather than EXPECT, so error() is never read from a result that succeeded; a
      // failure here ends the whole test, not just this case.
      ASSERT_FALSE(config.ok());
      EXPECT_EQ(config.error().message, c.error);
    }
  }
}

TEST(UpdaterSettings, KeepsTheValues) {
  // A mixed-case scheme and host and a bare host show that endpoints are stored normalised:
  // lower-cased and given a root path, as the href comparisons below expect.
  auto config = shell::parse_updater_settings(
      shell::Json::parse(R"({"dangerousInsecureTransportProtocol":true,"pubkey":"a2V5",)"
                         R"("endpoints":["HTTP://A.example/u.json","https://b.example"],)"
                         R"("windows":{"installMode":"basicUi","installerArgs":["/S","/D=x"]}})"));
  ASSERT_TRUE(config.ok()) << config.error().message;
  EXPECT_EQ(config->pubkey, "a2V5");
  EXPECT_TRUE(config->dangerous_insecure_transport_protocol);
  ASSERT_EQ(config->endpoints.size(), 2u);
  EXPECT_EQ(config->endpoints[0].href(), "http://a.example/u.json");
  EXPECT_EQ(config->endpoints[1].href(), "https://b.example/");
  EXPECT_EQ(config->windows_install_mode, shell::WindowsInstallMode::BasicUi);
  EXPECT_EQ(config->windows_installer_args, (std::vector<std::string>{"/S", "/D=x"}));

  // A section holding only the pubkey shows the defaults: insecure transport off, no endpoints and
  // passive install mode.
  auto defaults = shell::parse_updater_settings(shell::Json::parse("{" + pubkey + "}"));
  ASSERT_TRUE(defaults.ok());
  EXPECT_FALSE(defaults->dangerous_insecure_transport_protocol);
  EXPECT_TRUE(defaults->endpoints.empty());
  EXPECT_EQ(defaults->windows_install_mode, shell::WindowsInstallMode::Passive);
}

struct EndpointCase {
  bool insecure_allowed;
  std::vector<std::string> endpoints;
  bool accepted;
};

TEST(UpdateCheckerBuilder, SecureProtocolRuleAndItsAllowance) {
  const std::vector<EndpointCase> cases = {
      {false, {"https://vendor.example/windows.json"}, true},
      {false, {"http://vendor.example/windows.json"}, false},
      {false, {"https://a.example/", "http://b.example/"}, false},
      {false, {"ftp://vendor.example/windows.json"}, false},
      {true, {"http://vendor.example/windows.json"}, true},
      {true, {"https://vendor.example/windows.json"}, true},
      {false, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.endpoints));
    // A fresh config for each case, seeded with one https endpoint, so a refused call can be told
    // apart from one that cleared the list.
    shell::UpdaterConfig config;
    config.dangerous_insecure_transport_protocol = c.insecure_allowed;
    config.endpoints = {*shell::Url::parse("https://before.example/")};
    shell::UpdateCheckerBuilder builder(config, *shell::parse_version("1.0.1"));
    std::vector<shell::Url> urls;
    for (const auto& text : c.endpoints) {
      urls.push_back(*shell::Url::parse(text));
    }

    // A list with any non-https entry is refused as a whole, as the mixed case shows, unless
    // insecure transport is allowed; an empty list is accepted and replaces the seeded one.
    auto status = shell::set_update_endpoints(builder, urls);
    if (c.accepted) {
      ASSERT_TRUE(status.ok()) << status.error().message;
      EXPECT_EQ(builder.config().endpoints, urls);
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error().message,
                "The configured updater endpoint must use a secure protocol like `https`.");
      // On refusal the builder still holds the seeded endpoint, so setting endpoints is
      // all-or-nothing.
      ASSERT_EQ(builder.config().endpoints.size(), 1u);
      EXPECT_EQ(builder.config().endpoints[0].href(), "https://before.example/");
    }
  }
}

TEST(UpdateCheckerBuilder, BuildsForWindowsX8664) {
  shell::UpdateCheckerBuilder builder({}, *shell::parse_version("1.0.1"));
  ASSERT_TRUE(shell::set_update_endpoints(
                  builder, {*shell::Url::parse("https://vendor.example/windows.json")})
                  .ok());
  auto checker = shell::build_updater(builder);
  ASSERT_TRUE(checker.ok()) << checker.error().message;
  // The expected target is fixed to windows-x86_64, whatever host runs the test.
  EXPECT_EQ(checker->target(), "windows-x86_64");
  EXPECT_EQ(checker->current_version().to_string(), "1.0.1");
  ASSERT_EQ(checker->endpoints().size(), 1u);
  EXPECT_EQ(checker->endpoints()[0].href(), "https://vendor.example/windows.json");
  EXPECT_FALSE(checker->executable_path().empty());
  EXPECT_FALSE(checker->extract_path().empty());

  // Building without ever setting endpoints fails with its own message instead of producing a
  // checker.
  auto without_endpoint =
      shell::build_updater(shell::UpdateCheckerBuilder({}, *shell::parse_version("1.0.1")));
  ASSERT_FALSE(without_endpoint.ok());
  EXPECT_EQ(without_endpoint.error().message, "Updater does not have any endpoints set.");
}

}  // namespace
