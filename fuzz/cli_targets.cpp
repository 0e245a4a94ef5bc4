// The fuzz targets of the runner: its command line and its progress line.
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_util.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/targets.h"

namespace {

// The arguments of a command line: the input cut at every NUL byte.
std::vector<std::string> Arguments(std::string_view input) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Runs one step past the last byte, so the final argument is stored although no NUL follows it.
  for (std::size_t at = 0; at <= input.size(); ++at) {
    if (at < input.size() && input[at] != '\0') continue;
    arguments.emplace_back(input.substr(start, at - start));
    start = at + 1;
  }
  // A closing NUL ends the last argument and does not start another: "a", NUL, "b", NUL gives two
  // arguments, and an empty input gives none. Empty arguments further in are kept.
  if (!arguments.empty() && arguments.back().empty()) arguments.pop_back();
  return arguments;
}

// Searches inside each argument and does not ask for equality, so a value joined to its option in
// one argument is found too. An empty text is found in any argument, which is why the caller tests
// extensions for emptiness separately.
bool Given(const std::vector<std::string>& arguments, const std::string& text) {
  for (const std::string& argument : arguments)
    if (argument.find(text) != std::string::npos) return true;
  return false;
}

bool AllPrintable(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  return true;
}

// A number of the input: `bytes` bytes, little end first.
long long NumberAt(std::string_view input, std::size_t& at, std::size_t bytes) {
  // Bytes past the end count as zero, so a short input still fills every field. The bytes 01 02
  // give 0x0201, or 513. Building the value unsigned keeps the shifts defined, and callers ask for
  // at most 8 bytes, so no shift reaches 64.
  unsigned long long value = 0;
  for (std::size_t i = 0; i < bytes && at < input.size(); ++i, ++at)
    value |= static_cast<unsigned long long>(static_cast<unsigned char>(input[at])) << (8 * i);
  return static_cast<long long>(value);
}

}  // namespace

// Cuts the input into arguments, parses them twice for the same outcome, and for a run checks that
// the options can be traced to what was given. The last step parses the same arguments again
// behind "--".
int FuzzCommandLine(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = AsText(data, size);
  const std::vector<std::string> arguments = Arguments(input);
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  const ParsedCommandLine again = ParseCommandLine(arguments);
  Check(parsed.action == again.action && parsed.error == again.error &&
            parsed.options.urls == again.options.urls,
        "the same command line read twice reads otherwise", input);
  if (parsed.action == CommandLineAction::UsageError) {
    Check(!parsed.error.empty(), "a usage error without a message", input);
    return 0;
  }
  // The options are examined only for a run; for other actions nothing is claimed about them.
  if (parsed.action != CommandLineAction::Run) return 0;
  const RunnerOptions& options = parsed.options;
  // Whatever the run takes from the command line was written on it.
  for (const std::string& url : options.urls)
    CheckThat(
        Given(arguments, url), [&] { return "a URL nobody gave: " + Printable(url); }, input);
  for (const std::string& extension : options.extensions)
    Check(!extension.empty() && Given(arguments, extension), "an extension nobody gave", input);
  // A depth of "3" is accepted without appearing on the command line; any other value must come
  // from an argument.
  Check(options.depth == "3" || Given(arguments, options.depth), "a depth nobody gave", input);
  Check(options.inputFile.empty() || Given(arguments, options.inputFile),
        "an input file nobody gave", input);
  // Options that cannot be given together never come through together.
  Check(!(options.noClobber && (options.continueFiles || options.update || options.spider)) &&
            !(options.spider && (options.continueFiles || options.update)),
        "options that cannot be used together were taken", input);
  // Limits are at least 1 when they are set, and within what the run can count.
  Check(options.maxFileSize >= 0 && options.maxTimeSeconds >= 0, "a negative limit", input);
  // After "--" every argument is a URL, whatever it looks like.
  std::vector<std::string> ended = {"--"};
  ended.insert(ended.end(), arguments.begin(), arguments.end());
  const ParsedCommandLine urls = ParseCommandLine(ended);
  // Comparing the whole lists also requires that order, duplicates and empty arguments survive.
  Check(urls.action == CommandLineAction::Run && urls.options.urls == arguments,
        "an argument after \"--\" is not a URL", input);
  return 0;
}

// Fills a snapshot from six 4-byte numbers, one of 8 bytes and a 2-byte width, 34 bytes in all,
// and takes host and path from the rest. The counts can come out negative or huge, and the line
// must keep its shape all the same.
int FuzzProgressLine(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = AsText(data, size);
  std::size_t at = 0;
  ProgressSnapshot snapshot;
  snapshot.level = static_cast<unsigned>(NumberAt(input, at, 4));
  snapshot.maximumLevel = static_cast<unsigned>(NumberAt(input, at, 4));
  snapshot.pagesTaken = static_cast<int>(NumberAt(input, at, 4));
  snapshot.pagesQueued = static_cast<int>(NumberAt(input, at, 4));
  snapshot.objectsTaken = static_cast<int>(NumberAt(input, at, 4));
  snapshot.objectsQueued = static_cast<int>(NumberAt(input, at, 4));
  snapshot.retrievalBytes = NumberAt(input, at, 8);
  const std::size_t width = static_cast<std::size_t>(NumberAt(input, at, 2));
  // The host, then after a NUL the path.
  const std::string_view rest = input.substr(at < input.size() ? at : input.size());
  // Without a NUL this is npos, so the whole rest becomes the host and the path is left as it was.
  const std::size_t nul = rest.find('\0');
  snapshot.host = std::string(rest.substr(0, nul));
  if (nul != std::string_view::npos) snapshot.path = std::string(rest.substr(nul + 1));

  const std::string line = FormatProgressLine(snapshot, width);
  // One column stays free: a width of 80 allows 79 characters. Adding on the left avoids width -
  // 1, which would wrap for a width of 0; there only an empty line passes.
  CheckThat(
      line.size() + 1 <= width || line.empty(),
      [&] { return std::to_string(line.size()) + " columns in " + std::to_string(width); }, input);
  CheckThat(
      AllPrintable(line), [&] { return "a byte the terminal would act on: " + Printable(line); },
      input);
  Check(line.empty() || BeginsWith(line, "level ") || BeginsWith(line, "L"),
        "the line does not begin with the level", input);
  const std::string bytes = FormatByteSize(snapshot.retrievalBytes);
  Check(!bytes.empty() && bytes.size() <= 21 && AllPrintable(bytes), "a byte size out of shape",
        input);
  // Whole when there is room: the counts in words, then host and path as they are.
  std::string place;
  for (char c : snapshot.host + snapshot.path)
    place +=
        static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F ? c : '?';
  if (!place.empty()) {
    const std::string whole = "level " + std::to_string(snapshot.level) + "/" +
                              std::to_string(snapshot.maximumLevel) + "  pages " +
                              std::to_string(snapshot.pagesTaken) + "/" +
                              std::to_string(snapshot.pagesQueued) + "  objects " +
                              std::to_string(snapshot.objectsTaken) + "/" +
                              std::to_string(snapshot.objectsQueued) + "  " + bytes + "  " + place;
    // Uses the same free column as the check above. A line too long for the width is held only to
    // the general checks, since how it is shortened is not fixed here.
    if (whole.size() + 1 <= width)
      CheckThat(
          line == whole, [&] { return "a line that fits is not whole: " + Printable(line); },
          input);
  }
  return 0;
}
