/*
 * Compiles shell-style glob patterns (*, ?, and [...] classes with ranges and "!" negation) into
 * tokens, and matches text against those tokens one character at a time. Pattern and text are
 * decoded with the same lenient UTF-8 decoder, so invalid bytes become characters of their own
 * that match only equal bytes. compile must run first: matches reads only the token list it
 * builds. Every pattern compiles except one with a reversed range or an unclosed class, and either
 * error reports the byte position.
 */
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/permissions.hpp"

namespace shell {
namespace {

// Bytes that are not part of valid UTF-8 are kept as one character each, mapped into the
// low-surrogate range (which valid UTF-8 never decodes to), so they still match only themselves.
constexpr char32_t stray_byte_base = 0xDC00;

struct DecodedChar {
  char32_t value;
  std::size_t length;
};

// Decodes one character at byte offset `at`, which must lie inside `text`. Any malformed sequence
// (bad lead, truncated, bad continuation, overlong, surrogate or above U+10FFFF) yields its lead
// byte alone as a stray, and decoding resumes at the next byte. For E2 82 followed by "a", E2 and
// 82 become two strays and "a" decodes normally.
DecodedChar decode_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const DecodedChar stray{stray_byte_base + lead, 1};
  if (lead < 0x80) {
    return {lead, 1};
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0U) == 0xC0U) {
    length = 2;
    value = lead & 0x1FU;
    minimum = 0x80;
  } else if ((lead & 0xF0U) == 0xE0U) {
    length = 3;
    value = lead & 0x0FU;
    minimum = 0x800;
  } else if ((lead & 0xF8U) == 0xF0U) {
    length = 4;
    value = lead & 0x07U;
    minimum = 0x10000;
  } else {
    return stray;
  }
  if (at + length > text.size()) {
    return stray;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0U) != 0x80U) {
      return stray;
    }
    value = (value << 6U) | (next & 0x3FU);
  }
  // Overlong forms fail here: C0 80 decodes to 0, which is below the two-byte minimum of 0x80.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return stray;
  }
  return {value, length};
}

std::vector<char32_t> decode_all(std::string_view text) {
  std::vector<char32_t> chars;
  chars.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const DecodedChar decoded = decode_utf8(text, at);
    chars.push_back(decoded.value);
    at += decoded.length;
  }
  return chars;
}

Error pattern_error(std::string_view pattern, std::size_t position, std::string_view reason) {
  return make_error("invalid pattern \"" + std::string(pattern) + "\" at position " +
                    std::to_string(position) + ": " + std::string(reason));
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  GlobPattern compiled;
  compiled.text_ = std::string(pattern);
  std::size_t at = 0;
  while (at < pattern.size()) {
    const DecodedChar current = decode_utf8(pattern, at);
    Token token;
    if (current.value == U'*') {
      at += current.length;
      // Consecutive stars mean the same as one; keeping one keeps matching linear in stars.
      if (!compiled.tokens_.empty() && compiled.tokens_.back().kind == Token::Kind::AnyRun) {
        continue;
      }
      token.kind = Token::Kind::AnyRun;
    } else if (current.value == U'?') {
      at += current.length;
      token.kind = Token::Kind::AnyOne;
    } else if (current.value == U'[') {
      const std::size_t open = at;
      at += current.length;
      token.kind = Token::Kind::Class;
      // The "!" must be the byte right after "[" to negate the class. `first` stays true after it,
      // so "[!]]" matches any single character but "]".
      if (at < pattern.size() && pattern[at] == '!') {
        token.negated = true;
        ++at;
      }
      bool closed = false;
      bool first = true;
      while (at < pattern.size()) {
        const DecodedChar low = decode_utf8(pattern, at);
        // A "]" right after "[" or "[!" is a member, so "[]]" matches "]".
        if (low.value == U']' && !first) {
          at += low.length;
          closed = true;
          break;
        }
        first = false;
        at += low.length;
        char32_t high = low.value;
        // A "-" starts a range only when a character other than "]" follows it. In "[a-]" the "-"
        // is left to the next round and becomes a member of its own.
        if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
          const std::size_t range_at = at;
          const DecodedChar upper = decode_utf8(pattern, at + 1);
          high = upper.value;
          at += 1 + upper.length;
          if (high < low.value) {
            return pattern_error(pattern, range_at, "reversed range");
          }
        }
        token.ranges.emplace_back(low.value, high);
      }
      if (!closed) {
        return pattern_error(pattern, open, "unclosed character class");
      }
    } else {
      at += current.length;
      token.literal = current.value;
    }
    compiled.tokens_.push_back(std::move(token));
  }
  return compiled;
}

bool GlobPattern::matches(std::string_view text) const {
  const std::vector<char32_t> chars = decode_all(text);
  const auto single_matches = [](const Token& token, char32_t c) {
    switch (token.kind) {
    case Token::Kind::Literal:
      return token.literal == c;
    case Token::Kind::AnyOne:
      return true;
    case Token::Kind::Class: {
      bool member = false;
      for (const auto& [low, high] : token.ranges) {
        if (c >= low && c <= high) {
          member = true;
          break;
        }
      }
      // Negation inverts membership: "[!a-c]" on "b" finds "b" in the range and returns false.
      return member != token.negated;
    }
    case Token::Kind::AnyRun:
      break;
    }
    return false;
  };

  // Backtracking only to the most recent star suffices for globs whose other tokens each take
  // exactly one character: a later star can absorb anything an earlier one could.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = none;
  std::size_t resume = 0;
  while (t < chars.size()) {
    if (p < tokens_.size() && tokens_[p].kind == Token::Kind::AnyRun) {
      star = p++;
      resume = t;
    } else if (p < tokens_.size() && single_matches(tokens_[p], chars[t])) {
      ++p;
      ++t;
    } else if (star != none) {
      // On a mismatch, the last star absorbs one more character and matching restarts after it.
      // For "a*c" on "abcbc", the "c" at position 2 matches but the "b" after it fails. Retries
      // then move `resume` to 3 and then 4, until the final "c" ends the text with every token
      // used.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  // Trailing stars match an empty rest, so "a*" matches "a".
  while (p < tokens_.size() && tokens_[p].kind == Token::Kind::AnyRun) {
    ++p;
  }
  return p == tokens_.size();
}

// Both helpers only forward to GlobPattern, so window labels follow exactly these rules.
Result<GlobPattern> compile_window_pattern(std::string_view pattern) {
  return GlobPattern::compile(pattern);
}

bool label_matches_pattern(const GlobPattern& pattern, std::string_view label) {
  return pattern.matches(label);
}

}  // namespace shell
