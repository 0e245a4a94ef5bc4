#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a user types for the options of a run, read as wget reads its command line. The runner's
// options (cli/options.cpp) and the window's Download Options (app/download_options.h) both read
// their values here, so that a value one takes the other takes too and both tell what is wrong
// with one in the same words. Every number is checked digit by digit against its range before
// any arithmetic is done with it, so nothing wraps or overflows on the way.

enum class NumberReading { Read, NotANumber, TooLarge };

// Decimal digits alone, at least one, read into `value` when they stand for 1 to `largest`; 0
// reads as NotANumber.
NumberReading ReadCount(std::string_view digits, long long largest, long long& value);

// A decimal number, digits with at most one '.' among them and at least one digit, read as
// `unit` parts a whole one: the whole units exactly, the fraction rounded up to a part (so a
// value above 0 never reads as 0), the whole at most `largest`. Fraction digits past the ninth
// are read but do not count.
NumberReading ReadDecimal(std::string_view text, long long unit, long long largest,
                          long long& value);

// The largest --wait, --waitretry and time-out: a day, in milliseconds.
inline constexpr long long kLargestWaitMs = 86400000;

// A time as wget reads it (--wait, --waitretry, the time-outs): decimal seconds, or with m, h or
// d (either case) minutes, hours or days; an "s" may follow seconds. 0 to kLargestWaitMs.
NumberReading ReadTimeMs(std::string_view text, long long& milliseconds);

// The largest --limit-rate: 1 GiB a second.
inline constexpr long long kLargestRate = 1LL << 30;

// Bytes a second as wget reads them (--limit-rate): a decimal number, with K or M (either case)
// for KiB or MiB. 0 (no limit) to kLargestRate.
NumberReading ReadRate(std::string_view text, long long& bytesPerSecond);

// How often a request is made (--tries): 1 to kMaxTries, and 0 or "inf" (any case) for
// kMaxTries, as wget's "no limit".
NumberReading ReadTries(std::string_view text, int& tries);

// What is wrong with a value that did not read (not NumberReading::Read), said after the name of
// what it was typed for: "needs a number of seconds (...)", "takes at most 86400 seconds (1d)".
std::string TimeComplaint(NumberReading reading);
std::string RateComplaint(NumberReading reading);
std::string TriesComplaint(NumberReading reading);

// The items of a comma-separated list (--ext, -A, -R, -D, --retry-on-http-error); empty items
// (",," or a trailing comma) are dropped, and nothing else is taken away.
std::vector<std::string> SplitCommaList(std::string_view list);

// Whether a value sent as a request line of its own (-U, --header, a login) would break its line.
bool HoldsLineBreak(std::string_view value);
inline constexpr const char* kLineBreakComplaint = "holds a line break";

// What is wrong with a -A or -R list whose items are all empty, said after its name.
inline constexpr const char* kEmptyNameListComplaint = "needs at least one suffix or pattern";

// The first item of a -A or -R list that is not well formed, quoted, with what is wrong with it:
// "\"[ab\" has a '[' that no ']' closes" (engine/scope/name_patterns.h). Empty when every item is
// well formed.
std::string NamePatternListComplaint(const std::vector<std::string>& items);
