#pragma once

#include <optional>
#include <string>

#include "engine/context/crawl_settings.h"

class QSettings;

// The options of the window's "Download Options..." dialog, the runner's options that people
// reach for most, as the user typed them (UTF-8). Each is off while it is unticked or empty, and
// with every one off a run is as it always was. A text is read when a run starts, with the
// runner's own readers (engine/options/option_values.h), so it means in the window what it means
// on the runner's command line; only blanks at a field's ends are passed over first, as in the
// depth field (those inside a list stay part of its items, as on the command line).
struct DownloadOptions {
  bool noParent = false;    // -np: no page above a start page's folder is queued
  std::string accept;       // -A: suffixes or shell patterns, comma-separated
  std::string reject;       // -R: the same
  std::string wait;         // -w: seconds (decimals; m, h, d) before each request but the first
  bool randomWait = false;  // --random-wait: 0.5 to 1.5 times the wait, drawn for each request
  std::string limitRate;    // --limit-rate: bytes a second (K, M)
  std::string tries;        // -t: how often a failed request is made (0 or inf for the most)
  std::string userAgent;    // -U: the User-Agent line's text in place of "Quorrel 1.0 Beta"

  bool operator==(const DownloadOptions&) const = default;
  // Whether any option is set.
  bool Any() const { return *this != DownloadOptions{}; }
};

// The dialog's fields that hold a text, in the dialog's order.
enum class DownloadOptionField { Accept, Reject, Wait, LimitRate, Tries, UserAgent };

// A text that does not read: its field, and a sentence that names the field and says what is
// wrong, in the runner's words ("\"Wait\" needs a number of seconds (...), not \"abc\".").
struct DownloadOptionFault {
  DownloadOptionField field;
  std::string reason;
};

// The name a field goes by in a fault's sentence: its label in the dialog.
const char* DownloadOptionName(DownloadOptionField field);

// Puts the options into a run's settings: -np and -A/-R into its scope, the wait, the random
// wait, the rate limit and the tries into its pace, the user agent into its identity. A field left
// empty changes nothing, and so does one that does not read; the first of those is returned.
std::optional<DownloadOptionFault> ApplyDownloadOptions(const DownloadOptions& options,
                                                        CrawlSettings& settings);

// The first field that does not read; nullopt when every one does.
std::optional<DownloadOptionFault> CheckDownloadOptions(const DownloadOptions& options);

// The options kept in the user's settings (the group "downloadOptions", beside the menu's
// switches; app/remembered_switches.h). Never kept, an option is off; a text kept there that does
// not read (written by hand) is empty, and the option off. Null settings keep nothing.
DownloadOptions RestoredDownloadOptions(QSettings* settings);
// Keeps every option and writes the settings out at once; false when they could not be written.
bool KeepDownloadOptions(QSettings* settings, const DownloadOptions& options);
