/*
 * Validates an RFC 3339 date-time in one pass with a single cursor. DateTimeReader::read consumes
 * the components in order through field, digits and literal, which all advance the shared pos_ and
 * stop on the first problem with an error Status; nullopt from them means keep going. Calendar
 * checks happen during reading: the day's upper bound uses the year and month already read, and a
 * second of 60 is judged only once the offset is known.
 */
#include "rfc3339.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace shell::detail {
namespace {

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12 here; read range-checks the month before it computes the day bound, so
  // the table index stays valid.
  return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

class DateTimeReader {
 public:
  explicit DateTimeReader(std::string_view text) : text_(text) {}

  Status read() {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (auto e = field(4, "year", 0, 9999, year)) {
      return *e;
    }
    if (auto e = literal("-", "year")) {
      return *e;
    }
    if (auto e = field(2, "month", 1, 12, month)) {
      return *e;
    }
    if (auto e = literal("-", "month")) {
      return *e;
    }
    // For example, 2023-02-29 fails as out of range because days_in_month(2023, 2) is 28, while
    // 2024-02-29 passes.
    if (auto e = field(2, "day", 1, days_in_month(year, month), day)) {
      return *e;
    }
    // Either T or t may separate date and time; an error message names only T.
    if (auto e = literal("Tt", "day")) {
      return *e;
    }
    if (auto e = field(2, "hour", 0, 23, hour)) {
      return *e;
    }
    if (auto e = literal(":", "hour")) {
      return *e;
    }
    if (auto e = field(2, "minute", 0, 59, minute)) {
      return *e;
    }
    if (auto e = literal(":", "minute")) {
      return *e;
    }
    // A second of 60 is allowed through here; whether it is a real leap second is decided after
    // the offset has been read.
    if (auto e = field(2, "second", 0, 60, second)) {
      return *e;
    }
    // Fraction digits are only skipped, never read, so any number of them is accepted.
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      const std::size_t start = pos_;
      while (pos_ < text_.size() && is_digit(text_[pos_])) {
        ++pos_;
      }
      if (pos_ == start) {
        // Text that ends right after the dot reports a premature end; a non-digit after the dot
        // reports the missing digit.
        return pos_ >= text_.size() ? premature_end()
                                    : Status(make_error("the `subsecond` component could not "
                                                        "be parsed: expected at least one digit"));
      }
    }
    int offset_minutes = 0;
    // The offset is required, so text that stops after the seconds or the fraction is a premature
    // end.
    if (pos_ >= text_.size()) {
      return premature_end();
    }
    const char sign = text_[pos_];
    if (sign == 'Z' || sign == 'z') {
      ++pos_;
    } else if (sign == '+' || sign == '-') {
      ++pos_;
      int offset_hour = 0, offset_minute = 0;
      if (auto e = field(2, "offset hour", 0, 23, offset_hour)) {
        return *e;
      }
      if (auto e = literal(":", "offset hour")) {
        return *e;
      }
      if (auto e = field(2, "offset minute", 0, 59, offset_minute)) {
        return *e;
      }
      // The offset is kept as signed minutes east of UTC, so -05:30 gives -330.
      offset_minutes = (offset_hour * 60 + offset_minute) * (sign == '-' ? -1 : 1);
    } else {
      return make_error("the `offset` component could not be parsed: expected `Z`, `+` or `-`");
    }
    // The whole text must be consumed; anything after the offset is an error.
    if (pos_ != text_.size()) {
      return make_error("unexpected trailing characters");
    }
    if (second == 60) {
      // Converts the local time to a UTC minute of the day, wrapped into 0..1439. For example,
      // 01:29:60+01:30 gives 89 - 90 = -1, which wraps to 1439 (23:59 UTC), so it is accepted.
      const int utc_minute_of_day = ((hour * 60 + minute - offset_minutes) % 1440 + 1440) % 1440;
      if (utc_minute_of_day != 23 * 60 + 59) {
        return make_error(
            "the `second` component is out of range: a leap second is only valid at 23:59:60 UTC");
      }
    }
    return Status::success();
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  static Status premature_end() { return make_error("premature end of input"); }

  static Status out_of_range(const char* component) {
    return make_error(std::string("the `") + component + "` component is out of range");
  }

  // Reads `count` digits of `component` and checks that they lie within [low, high].
  std::optional<Status> field(std::size_t count, const char* component, int low, int high,
                              int& out) {
    if (auto e = digits(count, component, out)) {
      return e;
    }
    if (out < low || out > high) {
      return out_of_range(component);
    }
    return std::nullopt;
  }

  // Reads exactly count digits into out, so a value of 5 where two digits are required fails
  // unless it is written as 05.
  std::optional<Status> digits(std::size_t count, const char* component, int& out) {
    out = 0;
    // pos_ advances only past digits it accepts, so after an error it still points at the
    // offending byte.
    for (std::size_t i = 0; i < count; ++i, ++pos_) {
      if (pos_ >= text_.size()) {
        return premature_end();
      }
      if (!is_digit(text_[pos_])) {
        return Status(make_error(std::string("the `") + component +
                                 "` component could not be parsed: input contains invalid "
                                 "characters"));
      }
      out = out * 10 + (text_[pos_] - '0');
    }
    return std::nullopt;
  }

  // Accepts any one of the characters of `accepted`.
  std::optional<Status> literal(std::string_view accepted, const char* after) {
    if (pos_ >= text_.size()) {
      return premature_end();
    }
    if (accepted.find(text_[pos_]) == std::string_view::npos) {
      // The message quotes only accepted[0], so any wrong separator after the day is reported as a
      // missing `T`.
      return Status(make_error(std::string("expected `") + accepted[0] + "` after the `" + after +
                               "` component, found invalid characters"));
    }
    ++pos_;
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// Each call uses a fresh reader, so nothing carries over from one check to the next.
Status check_rfc3339_date_time(std::string_view text) { return DateTimeReader(text).read(); }

}  // namespace shell::detail
