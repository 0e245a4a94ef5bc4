#include "cli/options.h"

#include <optional>
#include <string_view>

#include "base/text_util.h"

namespace {

// The value of an option that takes one: the text after "=" in "--name=value", else the next
// argument (taken as it is, even when it begins with '-'). nullopt when there is none.
std::optional<std::string> TakeValue(const std::vector<std::string>& arguments, std::size_t& index,
                                     std::string_view inlineValue, bool hasInlineValue) {
  if (hasInlineValue) return std::string(inlineValue);
  if (index + 1 >= arguments.size()) return std::nullopt;
  return arguments[++index];
}

ParsedCommandLine UsageError(std::string message) {
  ParsedCommandLine parsed;
  parsed.action = CommandLineAction::UsageError;
  parsed.error = std::move(message);
  return parsed;
}

constexpr long long kLargestCount = 1LL << 62;

// Digits only, at least one, the value at least 1 and at most kLargestCount.
std::optional<long long> ReadPositiveCount(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > kLargestCount) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<long long> ReadByteSize(std::string_view text) {
  long long unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k':
      case 'K':
        unit = 1LL << 10;
        break;
      case 'm':
      case 'M':
        unit = 1LL << 20;
        break;
      case 'g':
      case 'G':
        unit = 1LL << 30;
        break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  const std::optional<long long> count = ReadPositiveCount(text);
  if (!count || *count > kLargestCount / unit) return std::nullopt;
  return *count * unit;
}

std::vector<std::string> SplitExtensionList(const std::string& list) {
  std::vector<std::string> items;
  std::size_t begin = 0;
  while (begin <= list.size()) {
    std::size_t comma = list.find(',', begin);
    if (comma == std::string::npos) comma = list.size();
    if (comma > begin) items.push_back(list.substr(begin, comma - begin));
    begin = comma + 1;
  }
  return items;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  RunnerOptions& options = parsed.options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.empty() || argument[0] != '-') {
      options.urls.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value" carries its value inline; short options never do.
    std::string_view name = argument;
    std::string_view inlineValue;
    const std::size_t equals = argument.find('=');
    const bool hasInlineValue = BeginsWith(argument, "--") && equals != std::string::npos;
    if (hasInlineValue) {
      name = std::string_view(argument).substr(0, equals);
      inlineValue = std::string_view(argument).substr(equals + 1);
    }

    if (name == "-d" || name == "--depth") {
      std::optional<std::string> value = TakeValue(arguments, i, inlineValue, hasInlineValue);
      if (!value) return UsageError("option " + std::string(name) + " needs a value");
      options.depth = *value;
    } else if (name == "--ext") {
      std::optional<std::string> value = TakeValue(arguments, i, inlineValue, hasInlineValue);
      if (!value) return UsageError("option --ext needs a value");
      options.extensions = SplitExtensionList(*value);
      if (options.extensions.empty())
        return UsageError("option --ext needs at least one extension");
    } else if (name == "--ca-certificate") {
      std::optional<std::string> value = TakeValue(arguments, i, inlineValue, hasInlineValue);
      if (!value || value->empty()) return UsageError("option --ca-certificate needs a file");
      options.caCertificate = *value;
    } else if (name == "--max-file-size") {
      std::optional<std::string> value = TakeValue(arguments, i, inlineValue, hasInlineValue);
      if (!value) return UsageError("option --max-file-size needs a value");
      const std::optional<long long> size = ReadByteSize(*value);
      if (!size)
        return UsageError("option --max-file-size needs a size of bytes: N, NK, NM or NG, not \"" +
                          *value + "\"");
      options.maxFileSize = *size;
    } else if (name == "--max-time") {
      std::optional<std::string> value = TakeValue(arguments, i, inlineValue, hasInlineValue);
      if (!value) return UsageError("option --max-time needs a value");
      const std::optional<long long> seconds = ReadPositiveCount(*value);
      if (!seconds)
        return UsageError("option --max-time needs a whole number of seconds, not \"" + *value +
                          "\"");
      options.maxTimeSeconds = *seconds;
    } else if (hasInlineValue) {
      return UsageError("option " + std::string(name) + " takes no value");
    } else if (name == "--no-sources") {
      options.keepSources = false;
    } else if (name == "--no-images") {
      options.keepImages = false;
    } else if (name == "--flat") {
      options.siteTree = false;
    } else if (name == "--no-pauses") {
      options.noPauses = true;
    } else if (name == "--https") {
      options.https = true;
    } else if (name == "--no-check-certificate") {
      options.noCheckCertificate = true;
    } else if (name == "-q" || name == "--quiet") {
      options.quiet = true;
    } else if (name == "-h" || name == "--help") {
      parsed.action = CommandLineAction::ShowHelp;
      return parsed;
    } else if (name == "--version") {
      parsed.action = CommandLineAction::ShowVersion;
      return parsed;
    } else {
      return UsageError("unknown option " + argument);
    }
  }
  return parsed;
}

std::string UsageText() {
  return "Usage: quorrel-vask [options] [URL ...]\n"
         "Runs one crawl run in the current directory, as \"Start Vasking\" does in the window.\n"
         "Without URLs the start pages are read from \"webpages.ini\".\n"
         "\n"
         "  -d, --depth N     maximum recursion depth, as typed into the depth field (default 3);\n"
         "                    a value outside 1 to 25 is logged and 1 is used\n"
         "  --no-sources      \"Keep Web Page Sources\" unticked\n"
         "  --no-images       \"Keep Images\" unticked\n"
         "  --flat            \"Save In Directory Tree By Site\" unticked: files go to "
         "\"DOWNLOADS\"\n"
         "  --ext LIST        wanted extensions for this run, comma-separated (.gif,.jpg);\n"
         "                    else \"extentions.ini\", else the default extensions\n"
         "  --no-pauses       leave out the fixed pauses of the crawl run (names in \"DOWNLOADS\"\n"
         "                    still stay unique)\n"
         "  --https           fetch https:// pages too, as \"Fetch https:// Pages\" does\n"
         "  --ca-certificate FILE\n"
         "                    trust the certificates in FILE as well as the system's\n"
         "  --no-check-certificate\n"
         "                    check no certificate and no host name (logged at the start)\n"
         "  --max-file-size SIZE\n"
         "                    end a body that goes past SIZE bytes there (K, M, G for KiB, MiB,\n"
         "                    GiB), with a line in \"qr.log\"; the run goes on\n"
         "  --max-time SECONDS\n"
         "                    stop the run after SECONDS, as Ctrl-C would\n"
         "  -q, --quiet       no progress display and no summary\n"
         "  -h, --help        this text; --version prints the version\n"
         "\n"
         "Ctrl-C, or the end of --max-time, stops the run at its next safe point (exit status\n"
         "130); a second Ctrl-C ends it at once. Exit status 0 after a run that ended by itself,\n"
         "2 for a usage error or a refused URL.\n";
}
