// The permission authority: which plug-in commands a page may call, from which windows and web
// views, and the scope data that applies. Built once from compiled-in tables and never changed
// afterwards, so it may be read from any thread without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"
#include "shell/url.hpp"

namespace shell {

// A glob pattern over whole texts: "*" matches any run of characters (including "/"), "?" one
// character, "[abc]" / "[a-z]" / "[!abc]" a class; every other character matches itself. Matching
// is case-sensitive and always covers the whole text.
class GlobPattern {
 public:
  // Fails on a malformed pattern (an unclosed "["); the error names the position and the reason.
  static Result<GlobPattern> compile(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  // One element of the compiled form. Characters are Unicode code points (UTF-8 decoded), so
  // "?" takes one character, not one byte.
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Class };
    Kind kind = Kind::Literal;
    char32_t literal = 0;
    bool negated = false;                               // "[!...]"
    std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive; a single member is {c, c}
  };
  std::string text_;
  std::vector<Token> tokens_;
};

Result<GlobPattern> compile_window_pattern(std::string_view pattern);
bool label_matches_pattern(const GlobPattern& pattern, std::string_view label);

using ScopeValue = Json;

struct ScopeLists {
  std::vector<ScopeValue> allowed_values;
  std::vector<ScopeValue> denied_values;
};

struct GrantOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::optional<GlobPattern> url_pattern;  // set for Remote
};

struct CommandGrant {
  GrantOrigin origin;
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> webview_patterns;
  std::optional<std::uint64_t> scope_key;
};

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<ScopeValue>> scope_allowed;
  std::optional<std::vector<ScopeValue>> scope_denied;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<Json> global_scope_schema;
};

// Keyed by entry ("core", "core:app", ..., "opener", "updater"); std::map keeps byte order.
using ManifestTable = std::map<std::string, PermissionManifest>;
// Keyed by command key, "plugin:" + plug-in + "|" + command.
using CommandGrantTable = std::map<std::string, std::vector<CommandGrant>>;
using CommandScopeTable = std::map<std::uint64_t, ScopeLists>;
using PluginScopeTable = std::map<std::string, ScopeLists>;

// The key under which a manifest table would hold the application's own permission definitions.
inline constexpr std::string_view application_manifest_key = "__app-acl__";

class PermissionTables {
 public:
  PermissionTables() = default;
  const ManifestTable& manifests() const { return manifests_; }
  const CommandGrantTable& granted_commands() const { return granted_; }
  const CommandGrantTable& refused_commands() const { return refused_; }
  const CommandScopeTable& command_scopes() const { return command_scopes_; }
  const PluginScopeTable& plugin_scopes() const { return plugin_scopes_; }

 private:
  friend PermissionTables build_permission_tables(ManifestTable, CommandGrantTable,
                                                  CommandGrantTable, CommandScopeTable,
                                                  PluginScopeTable);
  ManifestTable manifests_;
  CommandGrantTable granted_;
  CommandGrantTable refused_;
  CommandScopeTable command_scopes_;
  PluginScopeTable plugin_scopes_;
};

PermissionTables build_permission_tables(ManifestTable manifests, CommandGrantTable granted,
                                         CommandGrantTable refused,
                                         CommandScopeTable command_scopes,
                                         PluginScopeTable plugin_scopes);

// Where a calling page comes from, for the grant's origin test.
struct PageOrigin {
  bool local = false;
  std::optional<Url> address;  // the page address (always set for a remote page)
};

// Local when `page` has the same scheme, host and port as `start_address`; remote otherwise.
PageOrigin classify_page_origin(const Url& page, const Url& start_address);

// The grants of `command_key` that cover this call, or nothing when the key is refused, unknown
// or no grant matches.
std::optional<std::vector<CommandGrant>> find_matching_grants(const PermissionTables& tables,
                                                              std::string_view command_key,
                                                              std::string_view window_label,
                                                              std::string_view webview_label,
                                                              const PageOrigin& origin);

bool has_application_manifest(const PermissionTables& tables);

// The URL opener's scope test: true when `url` matches the "url" glob of some allowed entry and of
// no denied entry. Entries without a "url" text member are skipped; an allowed entry with a
// malformed glob matches nothing, a denied one with a malformed glob denies every address.
bool url_allowed_by_scope(const ScopeLists& scope, std::string_view url);

}  // namespace shell
