#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// Dates as HTTP writes them (If-Modified-Since, Last-Modified), always in UTC.

// The earliest and latest times written or read: from 1 January 1970 to the end of the year
// 9999. A date outside them is taken for no date at all.
inline constexpr std::time_t kEarliestHttpDate = 0;
inline constexpr std::time_t kLatestHttpDate = 253402300799;  // 9999-12-31 23:59:59

// The IMF-fixdate of a time: "Sun, 06 Nov 1994 08:49:37 GMT"; empty for a time outside the
// range above.
std::string FormatHttpDate(std::time_t when);

// The time an HTTP-date names, in any of its three forms: the IMF-fixdate ("Sun, 06 Nov 1994
// 08:49:37 GMT"), the obsolete RFC 850 form ("Sunday, 06-Nov-94 08:49:37 GMT", a two-digit year
// below 70 read as 20xx, else 19xx) and the asctime form ("Sun Nov  6 08:49:37 1994"). Names of
// days and months are read without regard to case, and blanks around the date are allowed; the
// day's name is not checked against the date. Anything else, a day the month does not have, an
// hour, minute or second out of range (a leap second 60 is read as 59) or a date outside the
// range above gives nullopt.
std::optional<std::time_t> ParseHttpDate(std::string_view text);
