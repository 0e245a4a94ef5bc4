/*
 * Turns typed option text into bounded numbers and lists, and words the complaint for text that
 * does not read. The time and rate readers take their unit from the last letter, strip it and
 * leave the rest to ReadDecimal, while a number of tries goes through ReadCount. Callers must look
 * at the returned NumberReading before they use the value.
 */
#include "engine/options/option_values.h"

#include <cstddef>
#include <initializer_list>

#include "base/text_util.h"
#include "engine/retrieval/retry_policy.h"
#include "engine/scope/name_patterns.h"

namespace {

// The milliseconds of a time's last letter (s, m, h, d in either case), a second when it has
// none.
long long TimeUnitMs(std::string_view text) {
  // back() on an empty view is undefined, so empty text leaves first; ReadDecimal then rejects it.
  if (text.empty()) return 1000;
  switch (text.back()) {
    case 'm':
    case 'M':
      return 60000;
    case 'h':
    case 'H':
      return 3600000;
    case 'd':
    case 'D':
      return 86400000;
  }
  return 1000;
}

// The bytes of a rate's last letter (K, M in either case), 1 when it has none.
long long RateUnit(std::string_view text) {
  if (text.empty()) return 1;
  if (text.back() == 'k' || text.back() == 'K') return 1LL << 10;
  if (text.back() == 'm' || text.back() == 'M') return 1LL << 20;
  return 1;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

NumberReading ReadCount(std::string_view digits, long long largest, long long& value) {
  if (digits.empty()) return NumberReading::NotANumber;
  for (char c : digits)
    if (!IsAsciiDigit(c)) return NumberReading::NotANumber;
  // From here on `value` is the running total, so after TooLarge it holds the digits read so far.
  value = 0;
  for (char c : digits) {
    const int digit = c - '0';
    // Checks value * 10 + digit against `largest` without computing it. With `largest` 25 and
    // value 2, a 5 passes (20 / 10 = 2) and a 6 does not (19 / 10 = 1).
    if (value > (largest - digit) / 10) return NumberReading::TooLarge;
    value = value * 10 + digit;
  }
  return value == 0 ? NumberReading::NotANumber : NumberReading::Read;
}

NumberReading ReadDecimal(std::string_view text, long long unit, long long largest,
                          long long& value) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // "5." and ".5" pass, a lone "." does not. A second point stays in `fraction` and fails the
  // digit test below.
  if (whole.empty() && fraction.empty()) return NumberReading::NotANumber;
  for (std::string_view digits : {whole, fraction})
    for (char c : digits)
      if (!IsAsciiDigit(c)) return NumberReading::NotANumber;
  long long units = 0;
  for (char c : whole) {
    const int digit = c - '0';
    if (units > (largest / unit - digit) / 10) return NumberReading::TooLarge;
    units = units * 10 + digit;
  }
  long long tenths = 0, scale = 1;  // the fraction's first nine digits: tenths / scale
  for (std::size_t i = 0; i < fraction.size() && i < 9; ++i) {
    tenths = tenths * 10 + (fraction[i] - '0');
    scale *= 10;
  }
  // Adding scale - 1 rounds up: "1.5" in minutes gives (5 * 60000 + 9) / 10 = 30000. Nine digits
  // at most keep the product within a long long.
  const long long parts = (tenths * unit + scale - 1) / scale;
  // Also catches a lone digit the loop let through: for "5d" the limit is 1, (1 - 5) / 10
  // truncates to 0, and 5 days leave negative room here.
  if (parts > largest - units * unit) return NumberReading::TooLarge;
  value = units * unit + parts;
  return NumberReading::Read;
}

NumberReading ReadTimeMs(std::string_view text, long long& milliseconds) {
  const long long unit = TimeUnitMs(text);
  // A unit of 1000 means either an "s" or no letter, so the "s" is looked for by itself; "10" must
  // keep its last digit.
  if (!text.empty() && (unit != 1000 || text.back() == 's' || text.back() == 'S'))
    text.remove_suffix(1);
  return ReadDecimal(text, unit, kLargestWaitMs, milliseconds);
}

NumberReading ReadRate(std::string_view text, long long& bytesPerSecond) {
  const long long unit = RateUnit(text);
  if (unit != 1) text.remove_suffix(1);
  return ReadDecimal(text, unit, kLargestRate, bytesPerSecond);
}

NumberReading ReadTries(std::string_view text, int& tries) {
  // Must come before ReadCount, which takes 0 for NotANumber.
  if (EqualsIgnoringAsciiCase(text, "inf") || text == "0") {
    tries = kMaxTries;
    return NumberReading::Read;
  }
  long long count = 0;
  const NumberReading reading = ReadCount(text, kMaxTries, count);
  if (reading == NumberReading::Read) tries = static_cast<int>(count);
  return reading;
}

std::string TimeComplaint(NumberReading reading) {
  if (reading == NumberReading::TooLarge)
    return "takes at most " + std::to_string(kLargestWaitMs / 1000) + " seconds (1d)";
  return "needs a number of seconds (decimals allowed; m, h, d for minutes, hours, days)";
}

std::string RateComplaint(NumberReading reading) {
  if (reading == NumberReading::TooLarge)
    return "takes at most " + std::to_string(kLargestRate) + " bytes a second (1024M)";
  return "needs bytes a second: N, NK or NM (decimals allowed)";
}

std::string TriesComplaint(NumberReading reading) {
  if (reading == NumberReading::TooLarge)
    return "takes at most " + std::to_string(kMaxTries) + " tries";
  return "needs a number of tries from 1 to " + std::to_string(kMaxTries) + ", or 0 or inf for " +
         std::to_string(kMaxTries);
}

std::vector<std::string> SplitCommaList(std::string_view list) {
  std::vector<std::string> items;
  std::size_t begin = 0;
  // At begin == size the last pass adds nothing and moves begin past the end. "a,,b" gives "a" and
  // "b".
  while (begin <= list.size()) {
    std::size_t comma = list.find(',', begin);
    if (comma == std::string_view::npos) comma = list.size();
    if (comma > begin) items.emplace_back(list.substr(begin, comma - begin));
    begin = comma + 1;
  }
  return items;
}

std::string NamePatternListComplaint(const std::vector<std::string>& items) {
  for (const std::string& item : items) {
    const std::string complaint = NamePatternComplaint(item);
    if (!complaint.empty()) return Quoted(item) + " has " + complaint;
  }
  return "";
}

bool HoldsLineBreak(std::string_view value) {
  return value.find_first_of("\r\n") != std::string_view::npos;
}
