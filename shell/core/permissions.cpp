/*
 * Decides whether a command-bridge call may run for a given caller and whether an address passes a
 * URL scope. build_permission_tables moves five tables into one PermissionTables.
 * find_matching_grants first rejects any command listed as refused, then keeps each granted entry
 * whose origin fits the calling page and whose webview or window patterns fit the caller's labels.
 * classify_page_origin marks a page local when it shares scheme, host and effective port with the
 * start address. url_allowed_by_scope checks every denied entry before any allowed one.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace shell {
namespace {

bool origin_matches(const GrantOrigin& grant_origin, const PageOrigin& page) {
  // A local grant ignores the page's address entirely and applies exactly when the page was
  // classified local.
  if (grant_origin.kind == GrantOrigin::Kind::Local) {
    return page.local;
  }
  // A remote grant without a pattern covers nothing rather than every remote page.
  if (page.local || !page.address || !grant_origin.url_pattern) {
    return false;
  }
  // The pattern is matched against the whole serialised address, so it must account for scheme,
  // path, query and fragment as well as the host.
  return grant_origin.url_pattern->matches(page.address->href());
}

bool any_label_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [label](const GlobPattern& pattern) {
    return label_matches_pattern(pattern, label);
  });
}

bool grant_covers(const CommandGrant& grant, std::string_view window_label,
                  std::string_view webview_label, const PageOrigin& origin) {
  // The origin is checked first, so matching labels can never widen a grant beyond its origin.
  if (!origin_matches(grant.origin, origin)) {
    return false;
  }
  // Either label list is enough; an empty list matches nothing, because any_of over no patterns is
  // false.
  return any_label_matches(grant.webview_patterns, webview_label) ||
         any_label_matches(grant.window_patterns, window_label);
}

enum class UrlEntryMatch { Matches, NoMatch, NoUrlText, Malformed };

UrlEntryMatch url_entry_matches(const ScopeValue& entry, std::string_view url) {
  const Json* pattern_text = get_json_member(entry, "url");
  // An entry without a string "url" member gets its own result, so a denied list skips it instead
  // of treating it as denying everything.
  if (pattern_text == nullptr || !pattern_text->is_string()) {
    return UrlEntryMatch::NoUrlText;
  }
  // The glob is compiled again on every call, once per entry for each address checked.
  auto pattern = GlobPattern::compile(pattern_text->get_ref<const std::string&>());
  if (!pattern) {
    return UrlEntryMatch::Malformed;
  }
  return pattern->matches(url) ? UrlEntryMatch::Matches : UrlEntryMatch::NoMatch;
}

}  // namespace

// The tables are complete when this returns and nothing changes them afterwards, so the shell
// reads them from any thread without taking a lock.
PermissionTables build_permission_tables(ManifestTable manifests, CommandGrantTable granted,
                                         CommandGrantTable refused,
                                         CommandScopeTable command_scopes,
                                         PluginScopeTable plugin_scopes) {
  PermissionTables tables;
  tables.manifests_ = std::move(manifests);
  tables.granted_ = std::move(granted);
  tables.refused_ = std::move(refused);
  tables.command_scopes_ = std::move(command_scopes);
  tables.plugin_scopes_ = std::move(plugin_scopes);
  return tables;
}

PageOrigin classify_page_origin(const Url& page, const Url& start_address) {
  PageOrigin origin;
  origin.local = page.same_scheme_host_port(start_address);
  origin.address = page;
  return origin;
}

std::optional<std::vector<CommandGrant>> find_matching_grants(const PermissionTables& tables,
                                                              std::string_view command_key,
                                                              std::string_view window_label,
                                                              std::string_view webview_label,
                                                              const PageOrigin& origin) {
  const std::string key(command_key);
  // A refusal beats any grant for the same key, whatever the labels or origin.
  if (tables.refused_commands().contains(key)) {
    return std::nullopt;
  }
  const auto found = tables.granted_commands().find(key);
  if (found == tables.granted_commands().end()) {
    return std::nullopt;
  }
  std::vector<CommandGrant> matching;
  // Every covering grant is copied into the result in table order, not only the first one.
  for (const CommandGrant& grant : found->second) {
    if (grant_covers(grant, window_label, webview_label, origin)) {
      matching.push_back(grant);
    }
  }
  // When no grant covers the caller, the result is the same nullopt as for an unknown or refused
  // command.
  if (matching.empty()) {
    return std::nullopt;
  }
  return matching;
}

bool has_application_manifest(const PermissionTables& tables) {
  return tables.manifests().contains(std::string(application_manifest_key));
}

bool url_allowed_by_scope(const ScopeLists& scope, std::string_view url) {
  // A denied entry with a malformed glob denies every address: skipping it would open addresses
  // that its author meant to close.
  for (const ScopeValue& entry : scope.denied_values) {
    const UrlEntryMatch match = url_entry_matches(entry, url);
    if (match == UrlEntryMatch::Matches || match == UrlEntryMatch::Malformed) {
      return false;
    }
  }
  // An address that no denied entry closes passes only when some allowed entry matches it. An
  // empty allowed list admits nothing, and allowed entries with malformed globs are simply
  // skipped.
  return std::any_of(scope.allowed_values.begin(), scope.allowed_values.end(),
                     [url](const ScopeValue& entry) {
                       return url_entry_matches(entry, url) == UrlEntryMatch::Matches;
                     });
}

}  // namespace shell
