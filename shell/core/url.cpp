/*
 * Parses and serialises URLs with the URL Standard's basic parser. Url::parse strips the input and
 * hands it to UrlParser::run, a state machine that fills in scheme, userinfo, host, port, path
 * segments, query and fragment. Relative input is resolved against an optional base: the base's
 * fields are copied in, and its serialised path is split back into segments when it is needed.
 * finish joins the segments into a single path string, and Url::serialize builds href_ from the
 * parts. The getters read those stored parts, and same_scheme_host_port compares scheme, host and
 * default-filled port.
 */
#include "shell/url.hpp"

#include <vector>

#include "url_encoding.hpp"
#include "url_host.hpp"

namespace shell {
namespace {

using url_detail::ascii_lower;
using url_detail::ascii_lowercase;
using url_detail::EncodeSet;
using url_detail::is_ascii_alpha;
using url_detail::is_ascii_digit;
using url_detail::percent_encode_into;

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") {
    return 80;
  }
  if (scheme == "https" || scheme == "wss") {
    return 443;
  }
  if (scheme == "ftp") {
    return 21;
  }
  return std::nullopt;
}

// Special schemes treat a backslash like a slash, and all of them except file require a non-empty
// host.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool is_windows_drive_letter(std::string_view s) {
  // Both C: and C| count as a drive letter; Path rewrites the pipe to a colon when the letter
  // becomes the first file segment.
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) {
    return false;
  }
  if (s.size() == 2) {
    return true;
  }
  const char c = s[2];
  // A drive letter counts at the start only when a separator or the end follows it, so C:/x counts
  // and C:foo does not.
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// %2e is a percent-encoded dot, matched in either case.
bool is_single_dot_segment(std::string_view s) { return s == "." || ascii_lowercase(s) == "%2e"; }

bool is_double_dot_segment(std::string_view s) {
  const std::string lower = ascii_lowercase(s);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

std::vector<std::string> split_path(std::string_view serialized) {
  std::vector<std::string> segments;
  if (serialized.empty()) {
    return segments;
  }
  // Starts at 1 to skip the leading slash of a serialised path. For example, "/a/b/" gives a, b
  // and a final empty segment.
  std::size_t start = 1;
  while (true) {
    const std::size_t slash = serialized.find('/', start);
    if (slash == std::string_view::npos) {
      segments.emplace_back(serialized.substr(start));
      return segments;
    }
    segments.emplace_back(serialized.substr(start, slash - start));
    start = slash + 1;
  }
}

// Leading and trailing C0 controls and spaces are dropped and tabs and newlines removed anywhere,
// as the standard does before parsing.
std::string strip_input(std::string_view input) {
  std::size_t first = 0;
  std::size_t last = input.size();
  // Bytes up to 0x20 are the C0 controls and space.
  while (first < last && static_cast<unsigned char>(input[first]) <= 0x20) {
    ++first;
  }
  while (last > first && static_cast<unsigned char>(input[last - 1]) <= 0x20) {
    --last;
  }
  std::string out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') {
      out += input[i];
    }
  }
  return url_detail::utf8_sanitize(out);
}

void append_debug_text(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    // Only quotes and backslashes are escaped; every other byte, controls included, is copied as
    // it is.
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  out += '"';
}

void append_debug_optional(std::string& out, const std::optional<std::string>& value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  append_debug_text(out, *value);
  out += ')';
}

constexpr std::string_view kNoBase = "relative URL without a base";
constexpr std::string_view kOpaqueBase = "relative URL with a cannot-be-a-base base";
constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kInvalidPort = "invalid port number";

}  // namespace

// The basic URL parser of the URL Standard (without a state override). The input is walked
// byte by byte: every decision rests on ASCII characters, and percent-encoding a code point is
// the same as percent-encoding each of its UTF-8 bytes.
class UrlParser {
 public:
  UrlParser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  Result<Url> run();

 private:
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  // The byte at the pointer, or NUL past the end; since the input may hold NUL bytes, the end is
  // told apart with at_end().
  char c() const { return pointer_ < input_.size() ? input_[pointer_] : '\0'; }
  bool at_end() const { return pointer_ >= input_.size(); }
  // True only when a byte follows the pointer and equals ch, so at the last byte it is false.
  bool next_is(char ch) const { return pointer_ + 1 < input_.size() && input_[pointer_ + 1] == ch; }
  std::string_view rest() const {
    return pointer_ < input_.size() ? std::string_view(input_).substr(pointer_)
                                    : std::string_view();
  }
  bool special() const { return is_special_scheme(scheme_); }
  bool is(char ch) const { return !at_end() && c() == ch; }
  // EOF, "/", "?", "#", or "\" for special schemes: the end of an authority or host.
  bool at_authority_end() const {
    return at_end() || c() == '/' || c() == '?' || c() == '#' || (special() && c() == '\\');
  }
  // Steps back one so that the loop's increment hands the same byte to the new state. At pointer 0
  // it wraps to the largest size_t, and the increment brings it back to 0.
  void back() { --pointer_; }

  void shorten_path() {
    // A file path holding only a normalised drive letter keeps it, so .. cannot climb above C:.
    if (scheme_ == "file" && path_.size() == 1 && is_normalized_windows_drive_letter(path_[0])) {
      return;
    }
    if (!path_.empty()) {
      path_.pop_back();
    }
  }
  // Credentials, host and port are taken from the base together; the callers handle path and query
  // separately.
  void copy_base_authority() {
    username_ = base_->username_;
    password_ = base_->password_;
    host_ = base_->host_;
    host_kind_ = base_->host_kind_;
    port_ = base_->port_;
  }
  Status set_host(std::string_view text) {
    auto host = url_detail::parse_host(text, !special());
    if (!host) {
      // On failure the host fields keep whatever they held before.
      return host.error();
    }
    host_ = std::move(host->serialized);
    host_kind_ = host->kind;
    return {};
  }
  void start_query(State& state) {
    // The query becomes present but empty, so "a?" serialises with its question mark, unlike a URL
    // that has no query.
    query_ = "";
    state = State::Query;
  }
  void start_fragment(State& state) {
    fragment_ = "";
    state = State::Fragment;
  }

  Url finish();

  std::string input_;
  const Url* base_;
  std::size_t pointer_ = 0;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  HostKind host_kind_ = HostKind::None;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  // Holds the path when has_opaque_path_ is set, as for mailto:x; path_ is not used then.
  std::string opaque_path_;
  bool has_opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

Result<Url> UrlParser::run() {
  State state = State::SchemeStart;
  std::string buffer;
  // at_sign_seen and password_token_seen track the userinfo across several '@'; inside_brackets
  // keeps a colon inside an IPv6 literal from starting the port.
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  // pointer_ moves one past the end once so that every state sees the EOF "code point".
  for (pointer_ = 0; pointer_ <= input_.size(); ++pointer_) {
    switch (state) {
    case State::SchemeStart:
      // A scheme must start with an ASCII letter; otherwise the whole input is parsed as relative.
      if (!at_end() && is_ascii_alpha(c())) {
        buffer += ascii_lower(c());
        state = State::Scheme;
      } else {
        state = State::NoScheme;
        back();
      }
      break;

    case State::Scheme:
      if (!at_end() &&
          (is_ascii_alpha(c()) || is_ascii_digit(c()) || c() == '+' || c() == '-' || c() == '.')) {
        buffer += ascii_lower(c());
      } else if (is(':')) {
        scheme_ = std::move(buffer);
        buffer.clear();
        if (scheme_ == "file") {
          state = State::File;
        } else if (special() && base_ && base_->scheme_ == scheme_) {
          state = State::SpecialRelativeOrAuthority;
        } else if (special()) {
          state = State::SpecialAuthoritySlashes;
        } else if (next_is('/')) {
          state = State::PathOrAuthority;
          ++pointer_;
        } else {
          // A non-special scheme with no slash after the colon, such as mailto:, gets an opaque
          // path.
          has_opaque_path_ = true;
          state = State::OpaquePath;
        }
      } else {
        buffer.clear();
        state = State::NoScheme;
        // Without a valid scheme, the buffer is cleared and the whole input is read again from
        // byte 0 as a relative reference; setting pointer_ to the largest size_t lets the loop's
        // increment wrap it to 0.
        pointer_ = static_cast<std::size_t>(-1);  // start over; the loop increments to 0
      }
      break;

    case State::NoScheme:
      if (!base_) {
        return make_error(std::string(kNoBase));
      }
      // A base with an opaque path accepts only a fragment-only reference: "#x" against mailto:a
      // works, anything else fails.
      if (base_->opaque_path_ && !is('#')) {
        return make_error(std::string(kOpaqueBase));
      }
      if (base_->opaque_path_) {
        scheme_ = base_->scheme_;
        has_opaque_path_ = true;
        // base_->path_ is already a serialised string, so it can become the opaque path directly.
        opaque_path_ = base_->path_;
        query_ = base_->query_;
        start_fragment(state);
      } else if (base_->scheme_ != "file") {
        state = State::Relative;
        back();
      } else {
        state = State::File;
        back();
      }
      break;

    case State::SpecialRelativeOrAuthority:
      if (is('/') && next_is('/')) {
        state = State::SpecialAuthorityIgnoreSlashes;
        ++pointer_;
      } else {
        state = State::Relative;
        back();
      }
      break;

    case State::PathOrAuthority:
      if (is('/')) {
        state = State::Authority;
      } else {
        state = State::Path;
        back();
      }
      break;

    case State::Relative:
      scheme_ = base_->scheme_;
      if (is('/') || (special() && is('\\'))) {
        state = State::RelativeSlash;
      } else {
        copy_base_authority();
        // The base path is split back into segments so that a path-relative input can drop the
        // last one.
        path_ = split_path(base_->path_);
        query_ = base_->query_;
        if (is('?')) {
          start_query(state);
        } else if (is('#')) {
          start_fragment(state);
        } else if (!at_end()) {
          query_.reset();
          shorten_path();
          state = State::Path;
          back();
        }
      }
      break;

    case State::RelativeSlash:
      // For special schemes, two slashes of either kind start a new authority.
      if (special() && (is('/') || is('\\'))) {
        state = State::SpecialAuthorityIgnoreSlashes;
      } else if (is('/')) {
        state = State::Authority;
      } else {
        // A single slash keeps the base's authority but replaces its whole path.
        copy_base_authority();
        state = State::Path;
        back();
      }
      break;

    case State::SpecialAuthoritySlashes:
      state = State::SpecialAuthorityIgnoreSlashes;
      // When both slashes are present the second is consumed too; otherwise the byte is replayed,
      // and any run of slashes is skipped in the next state.
      if (is('/') && next_is('/')) {
        ++pointer_;
      } else {
        back();
      }
      break;

    case State::SpecialAuthorityIgnoreSlashes:
      if (!is('/') && !is('\\')) {
        state = State::Authority;
        back();
      }
      break;

    case State::Authority:
      if (is('@')) {
        if (at_sign_seen) {
          // A second '@' means the earlier one belonged to the userinfo, so %40 is put before the
          // buffered text and a@b@host keeps the inner @ as %40.
          buffer.insert(0, "%40");
        }
        at_sign_seen = true;
        for (std::size_t i = 0; i < buffer.size(); ++i) {
          // Only the first colon separates username from password; any later colon is encoded into
          // the password.
          if (buffer[i] == ':' && !password_token_seen) {
            password_token_seen = true;
            continue;
          }
          percent_encode_into(password_token_seen ? password_ : username_,
                              std::string_view(buffer).substr(i, 1), EncodeSet::Userinfo);
        }
        buffer.clear();
      } else if (at_authority_end()) {
        if (at_sign_seen && buffer.empty()) {
          return make_error(std::string(kEmptyHost));
        }
        pointer_ -= buffer.size() + 1;
        buffer.clear();
        state = State::Host;
      } else {
        buffer += c();
      }
      break;

    case State::Host:
      // Outside brackets, a colon ends the host and starts the port; a colon inside an IPv6
      // literal stays part of the host.
      if (is(':') && !inside_brackets) {
        if (buffer.empty()) {
          return make_error(std::string(kEmptyHost));
        }
        if (auto status = set_host(buffer); !status) {
          return status.error();
        }
        buffer.clear();
        state = State::Port;
      } else if (at_authority_end()) {
        back();
        if (special() && buffer.empty()) {
          return make_error(std::string(kEmptyHost));
        }
        if (auto status = set_host(buffer); !status) {
          return status.error();
        }
        buffer.clear();
        state = State::PathStart;
      } else {
        if (c() == '[') {
          inside_brackets = true;
        }
        if (c() == ']') {
          inside_brackets = false;
        }
        buffer += c();
      }
      break;

    case State::Port:
      if (!at_end() && is_ascii_digit(c())) {
        buffer += c();
        // Leading zeros are allowed, so only the value is bounded.
        if (buffer.size() > 5) {
          // Once six digits are buffered, leading zeros are trimmed, keeping one when all are
          // zero. So 000080 is accepted as port 80, and a sixth significant digit fails.
          const std::size_t digit = buffer.find_first_not_of('0');
          buffer.erase(0, digit == std::string::npos ? buffer.size() - 1 : digit);
        }
        if (buffer.size() > 5) {
          return make_error(std::string(kInvalidPort));
        }
      } else if (at_authority_end()) {
        if (!buffer.empty()) {
          // At most five digits remain here, so stoul cannot overflow; 65536 to 99999 are rejected
          // just below.
          const unsigned long port = std::stoul(buffer);
          if (port > 65535) {
            return make_error(std::string(kInvalidPort));
          }
          if (default_port(scheme_) == port) {
            port_.reset();
          } else {
            port_ = static_cast<std::uint16_t>(port);
          }
          buffer.clear();
        }
        state = State::PathStart;
        back();
      } else {
        return make_error(std::string(kInvalidPort));
      }
      break;

    case State::File:
      scheme_ = "file";
      // A file URL always has a host, and it is empty unless one is given.
      host_ = "";
      host_kind_ = HostKind::Empty;
      if (is('/') || is('\\')) {
        state = State::FileSlash;
      } else if (base_ && base_->scheme_ == "file") {
        host_ = base_->host_;
        host_kind_ = base_->host_kind_;
        path_ = split_path(base_->path_);
        query_ = base_->query_;
        if (is('?')) {
          start_query(state);
        } else if (is('#')) {
          start_fragment(state);
        } else if (!at_end()) {
          query_.reset();
          // A reference that starts with a drive letter replaces the base path instead of
          // resolving against the base's directory.
          if (!starts_with_windows_drive_letter(rest())) {
            shorten_path();
          } else {
            path_.clear();
          }
          state = State::Path;
          back();
        }
      } else {
        state = State::Path;
        back();
      }
      break;

    case State::FileSlash:
      if (is('/') || is('\\')) {
        state = State::FileHost;
      } else {
        if (base_ && base_->scheme_ == "file") {
          host_ = base_->host_;
          host_kind_ = base_->host_kind_;
          const std::vector<std::string> base_path = split_path(base_->path_);
          // For "/x" against a file base whose path starts with a drive letter, that letter is
          // carried over as the first segment.
          if (!starts_with_windows_drive_letter(rest()) && !base_path.empty() &&
              is_normalized_windows_drive_letter(base_path[0])) {
            path_.push_back(base_path[0]);
          }
        }
        state = State::Path;
        back();
      }
      break;

    case State::FileHost:
      if (at_end() || c() == '/' || c() == '\\' || c() == '?' || c() == '#') {
        back();
        if (is_windows_drive_letter(buffer)) {
          // The drive letter stays in the buffer and becomes the first path segment.
          state = State::Path;
        } else if (buffer.empty()) {
          host_ = "";
          host_kind_ = HostKind::Empty;
          state = State::PathStart;
        } else {
          if (auto status = set_host(buffer); !status) {
            return status.error();
          }
          // localhost in a file URL is stored as the empty host.
          if (host_ == "localhost") {
            host_ = "";
            host_kind_ = HostKind::Empty;
          }
          buffer.clear();
          state = State::PathStart;
        }
      } else {
        buffer += c();
      }
      break;

    case State::PathStart:
      // For special schemes, one leading slash or backslash is consumed here; any other byte is
      // replayed into Path.
      if (special()) {
        state = State::Path;
        if (!is('/') && !is('\\')) {
          back();
        }
      } else if (is('?')) {
        start_query(state);
      } else if (is('#')) {
        start_fragment(state);
      } else if (!at_end()) {
        state = State::Path;
        if (!is('/')) {
          back();
        }
      }
      break;

    case State::Path:
      if (at_end() || c() == '/' || (special() && c() == '\\') || c() == '?' || c() == '#') {
        // slash tells whether another segment follows, which decides whether a dot segment leaves
        // an empty last segment: /a/b/.. gives /a/, while /a/b/../c gives /a/c.
        const bool slash = is('/') || (special() && is('\\'));
        if (is_double_dot_segment(buffer)) {
          shorten_path();
          if (!slash) {
            path_.emplace_back();
          }
        } else if (is_single_dot_segment(buffer)) {
          if (!slash) {
            path_.emplace_back();
          }
        } else {
          if (scheme_ == "file" && path_.empty() && is_windows_drive_letter(buffer)) {
            // Only the first segment of a file path is changed from C| to C:.
            buffer[1] = ':';
          }
          path_.push_back(buffer);
        }
        buffer.clear();
        if (is('?')) {
          start_query(state);
        }
        if (is('#')) {
          start_fragment(state);
        }
      } else {
        percent_encode_into(buffer, std::string_view(input_).substr(pointer_, 1), EncodeSet::Path);
      }
      break;

    case State::OpaquePath:
      if (is('?')) {
        start_query(state);
      } else if (is('#')) {
        start_fragment(state);
      } else if (c() == ' ' && (next_is('?') || next_is('#'))) {
        // Encoded so that removing the query or fragment cannot leave a trailing space.
        opaque_path_ += "%20";
      } else if (!at_end()) {
        percent_encode_into(opaque_path_, std::string_view(input_).substr(pointer_, 1),
                            EncodeSet::C0Control);
      }
      break;

    case State::Query:
      if (at_end() || c() == '#') {
        // The query is buffered and encoded in one go when it ends; special and non-special
        // schemes use different encode sets.
        percent_encode_into(*query_, buffer,
                            special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        buffer.clear();
        if (is('#')) {
          start_fragment(state);
        }
      } else {
        buffer += c();
      }
      break;

    case State::Fragment:
      if (!at_end()) {
        percent_encode_into(*fragment_, std::string_view(input_).substr(pointer_, 1),
                            EncodeSet::Fragment);
      }
      break;
    }
  }
  return finish();
}

Url UrlParser::finish() {
  Url url;
  url.scheme_ = std::move(scheme_);
  url.username_ = std::move(username_);
  url.password_ = std::move(password_);
  url.host_ = std::move(host_);
  // A URL without a host reports HostKind::None, whatever kind the parser recorded.
  url.host_kind_ = url.host_ ? host_kind_ : HostKind::None;
  url.port_ = port_;
  url.opaque_path_ = has_opaque_path_;
  if (has_opaque_path_) {
    url.path_ = std::move(opaque_path_);
  } else {
    // Each segment gets a leading slash, so ["a", ""] becomes /a/ and an empty list gives an empty
    // path.
    for (const std::string& segment : path_) {
      url.path_ += '/';
      url.path_ += segment;
    }
  }
  url.query_ = std::move(query_);
  url.fragment_ = std::move(fragment_);
  url.serialize();
  return url;
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
  // A base with an empty href is treated as no base at all.
  if (base && base->href_.empty()) {
    base = nullptr;
  }
  return UrlParser(strip_input(input), base).run();
}

void Url::serialize() {
  href_ = scheme_ + ":";
  if (host_) {
    href_ += "//";
    // Userinfo is written only when one of its parts is non-empty, and the colon only when there
    // is a password.
    if (!username_.empty() || !password_.empty()) {
      href_ += username_;
      if (!password_.empty()) {
        href_ += ":" + password_;
      }
      href_ += '@';
    }
    href_ += *host_;
    if (port_) {
      href_ += ":" + std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
    // Without this, a path starting with an empty segment would read back as a host.
    href_ += "/.";
  }
  href_ += path_;
  if (query_) {
    href_ += "?" + *query_;
  }
  if (fragment_) {
    href_ += "#" + *fragment_;
  }
}

std::string Url::protocol() const { return scheme_ + ":"; }
std::string Url::scheme() const { return scheme_; }
std::string Url::username() const { return username_; }
std::string Url::password() const { return password_; }

// host() includes the port when one is stored; hostname() never includes it.
std::string Url::host() const {
  if (!host_) {
    return "";
  }
  if (!port_) {
    return *host_;
  }
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const { return host_.value_or(""); }
std::string Url::port() const { return port_ ? std::to_string(*port_) : ""; }
std::optional<std::uint16_t> Url::port_number() const { return port_; }

std::optional<std::uint16_t> Url::port_or_default() const {
  // The result is nullopt only when no port is stored and the scheme has no default.
  return port_ ? port_ : default_port(scheme_);
}

std::string Url::pathname() const { return path_; }

std::string Url::search() const {
  // An empty query gives "" just as an absent one does; query() tells the two apart.
  return query_ && !query_->empty() ? "?" + *query_ : std::string();
}

std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string();
}

std::optional<std::string> Url::query() const { return query_; }
std::optional<std::string> Url::fragment() const { return fragment_; }
bool Url::is_special() const { return is_special_scheme(scheme_); }

bool is_web_address(std::string_view text) {
  // Text that fails to parse is never a web address.
  auto url = Url::parse(text);
  return url && (url.value().scheme() == "http" || url.value().scheme() == "https");
}

bool Url::same_scheme_host_port(const Url& other) const {
  // Ports are compared after defaults are filled in, and hosts are compared as serialised strings,
  // so an absent host equals only another absent host.
  return scheme_ == other.scheme_ && host_ == other.host_ &&
         port_or_default() == other.port_or_default();
}

std::string Url::debug_string() const {
  std::string out = "Url { scheme: ";
  append_debug_text(out, scheme_);
  out += ", cannot_be_a_base: ";
  out += opaque_path_ ? "true" : "false";
  out += ", username: ";
  append_debug_text(out, username_);
  out += ", password: ";
  // The password's value is never written into the debug text.
  out += password_.empty() ? "None" : "Some(\"[redacted]\")";
  out += ", host: ";
  switch (host_kind_) {
  case HostKind::None:
    out += "None";
    break;
  case HostKind::Ipv4:
    out += "Some(Ipv4(" + *host_ + "))";
    break;
  case HostKind::Ipv6:
    // The stored IPv6 host includes its brackets, which are cut off for this rendering.
    out += "Some(Ipv6(" + host_->substr(1, host_->size() - 2) + "))";
    break;
  case HostKind::Empty:
  case HostKind::Domain:
  case HostKind::Opaque:
    // Empty and opaque hosts are names too; the rendering distinguishes names from addresses.
    out += "Some(Domain(";
    append_debug_text(out, *host_);
    out += "))";
    break;
  }
  out += ", port: ";
  out += port_ ? "Some(" + std::to_string(*port_) + ")" : "None";
  out += ", path: ";
  append_debug_text(out, path_);
  out += ", query: ";
  append_debug_optional(out, query_);
  out += ", fragment: ";
  append_debug_optional(out, fragment_);
  out += " }";
  return out;
}

}  // namespace shell
