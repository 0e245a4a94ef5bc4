/*
 * Writes times as HTTP dates and reads them back. ParseHttpDate chooses a reader by the day's name
 * and the character after it; the readers take the text from the front through one DateReader and
 * fill a DateParts without checking ranges. ParseHttpDate then checks them and counts the seconds
 * through DaysFromEpoch. Both directions share the month and short day names and the same limits
 * on time.
 */
#include "engine/update/http_date.h"

#include <array>
#include <cstdio>

#include "base/text_util.h"

namespace {

// Sunday comes first because FormatHttpDate indexes by tm_wday, where 0 is Sunday. The names are
// whole string literals, so their data() ends in a zero byte, as "%s" needs.
constexpr std::array<std::string_view, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed",
                                                        "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr long long kSecondsPerDay = 86400;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table without a check.
int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1 January 1970 to the date (month 1 to 12), by the proleptic Gregorian calendar.
long long DaysFromEpoch(int year, int month, int day) {
  // Years are counted from March, which puts the leap day at the end; January and February belong
  // to the year before.
  const int y = month <= 2 ? year - 1 : year;
  // Division truncates towards zero, so 399 is taken off a negative year to round down to its
  // 400-year era.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int shiftedMonth = month > 2 ? month - 3 : month + 9;
  // Gives the days before the month, with March as 0: April (1) gives 155 / 5 = 31, May (2) gives
  // 308 / 5 = 61.
  const int dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era has 146097 days, and 719468 days lie between 1 March of year 0 and the epoch. For 1
  // January 1970, era 4 and dayOfEra 135080 give 584388 + 135080 - 719468 = 0.
  return static_cast<long long>(era) * 146097 + dayOfEra - 719468;
}

// Reads the text from the front of `text` piece by piece; every reading moves past what it read.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return text_.empty(); }

  bool Literal(std::string_view expected) {
    // A mismatch consumes nothing, so the caller can try another reading at the same place, as
    // ReadAsctimeDate does with its optional blank.
    if (!BeginsWith(text_, expected)) return false;
    text_.remove_prefix(expected.size());
    return true;
  }

  // One of the names, in any letter case; its index in `index`.
  template <std::size_t N>
  bool Name(const std::array<std::string_view, N>& names, int& index) {
    for (std::size_t i = 0; i < N; ++i) {
      const std::string_view name = names[i];
      if (text_.size() < name.size() || LowerCopy(text_.substr(0, name.size())) != LowerCopy(name))
        continue;
      // "Sun" must not be read off the front of "Sunday".
      if (text_.size() > name.size() && IsAsciiAlpha(text_[name.size()])) continue;
      text_.remove_prefix(name.size());
      // Counted from 0, so a month read here is one too low until ParseHttpDate raises it.
      index = static_cast<int>(i);
      return true;
    }
    return false;
  }

  // Exactly `count` decimal digits.
  bool Digits(std::size_t count, int& value) {
    if (text_.size() < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[i];
      // Signs and blanks are refused too, so no value read is negative. On failure `value` may
      // hold the digits so far, but the text has not moved.
      if (!IsAsciiDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    text_.remove_prefix(count);
    return true;
  }

  // "hh:mm:ss".
  bool TimeOfDay(int& hour, int& minute, int& second) {
    return Digits(2, hour) && Literal(":") && Digits(2, minute) && Literal(":") &&
           Digits(2, second);
  }

 private:
  std::string_view text_;
};

struct DateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "Sun, 06 Nov 1994 08:49:37 GMT", after the day's name.
bool ReadImfFixdate(DateReader& in, DateParts& d) {
  // The && chain fixes the order of reading and stops at the first mismatch, leaving `d` partly
  // filled; the caller then discards it.
  return in.Literal(", ") && in.Digits(2, d.day) && in.Literal(" ") && in.Name(kMonths, d.month) &&
         in.Literal(" ") && in.Digits(4, d.year) && in.Literal(" ") &&
         in.TimeOfDay(d.hour, d.minute, d.second) && in.Literal(" GMT");
}

// "Sunday, 06-Nov-94 08:49:37 GMT", after the day's name.
bool ReadRfc850Date(DateReader& in, DateParts& d) {
  int shortYear = 0;
  if (!(in.Literal(", ") && in.Digits(2, d.day) && in.Literal("-") && in.Name(kMonths, d.month) &&
        in.Literal("-") && in.Digits(2, shortYear) && in.Literal(" ") &&
        in.TimeOfDay(d.hour, d.minute, d.second) && in.Literal(" GMT")))
    return false;
  d.year = shortYear < 70 ? 2000 + shortYear : 1900 + shortYear;
  return true;
}

// "Sun Nov  6 08:49:37 1994", after the day's name: a day below 10 has a blank for its first
// digit.
bool ReadAsctimeDate(DateReader& in, DateParts& d) {
  if (!(in.Literal(" ") && in.Name(kMonths, d.month) && in.Literal(" "))) return false;
  // The blank after the month is already consumed, so a second one can only be padding: "Nov  6"
  // goes on with one digit, "Nov 16" with two.
  if (in.Literal(" ")) {
    if (!in.Digits(1, d.day)) return false;
  } else if (!in.Digits(2, d.day)) {
    return false;
  }
  return in.Literal(" ") && in.TimeOfDay(d.hour, d.minute, d.second) && in.Literal(" ") &&
         in.Digits(4, d.year);
}

}  // namespace

std::string FormatHttpDate(std::time_t when) {
  // The limits also keep the year to four digits, so the text is 29 characters long and fits the
  // buffer with its zero byte.
  if (when < kEarliestHttpDate || when > kLatestHttpDate) return "";
  std::tm parts{};
  if (!::gmtime_r(&when, &parts)) return "";
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                kShortDays[static_cast<std::size_t>(parts.tm_wday)].data(), parts.tm_mday,
                kMonths[static_cast<std::size_t>(parts.tm_mon)].data(), parts.tm_year + 1900,
                parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  DateReader in(TrimBlanks(text));
  DateParts d;
  int weekday = 0;
  bool read = false;
  // A long day name leads only to the RFC 850 form. The other two both begin with a short name and
  // are told apart by the comma after its three letters.
  if (in.Name(kLongDays, weekday))
    read = ReadRfc850Date(in, d);
  else if (in.Name(kShortDays, weekday))
    read = BeginsWith(TrimBlanks(text).substr(3), ",") ? ReadImfFixdate(in, d)
                                                       : ReadAsctimeDate(in, d);
  // Text left over after a complete date makes the whole of it invalid.
  if (!read || !in.AtEnd()) return std::nullopt;
  ++d.month;  // the index of its name
  // Needs the month already counted from 1. 29 February passes for 2024 but not for 2023, and
  // hours, minutes and seconds need no lower bound because Digits reads no sign.
  if (d.year < 1970 || d.day < 1 || d.day > DaysInMonth(d.year, d.month) || d.hour > 23 ||
      d.minute > 59 || d.second > 60)
    return std::nullopt;
  if (d.second == 60) d.second = 59;
  // Computed in long long, as dates after early 2038 exceed 32 bits. 6 November 1994 08:49:37 is
  // day 9075: 784080000 + 31777 = 784111777.
  const long long seconds = DaysFromEpoch(d.year, d.month, d.day) * kSecondsPerDay +
                            d.hour * 3600LL + d.minute * 60LL + d.second;
  if (seconds < kEarliestHttpDate || seconds > kLatestHttpDate) return std::nullopt;
  return static_cast<std::time_t>(seconds);
}
