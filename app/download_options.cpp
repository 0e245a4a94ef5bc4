/*
 * Turns the texts of the download options into run settings and carries the options to and from
 * the user's settings. The table kTextFields ties each text field to its label, its member, its
 * reader and its key; applying, checking and restoring walk it in order. A reader writes its
 * setting only after the whole text has read, and answers with a sentence or an empty string.
 * Checking and restoring run the same readers on a throwaway CrawlSettings, so they accept the
 * same texts as applying does. The two switches are handled outside the table.
 */
#include "app/download_options.h"

#include <QSettings>
#include <QString>

#include <chrono>
#include <string_view>
#include <vector>

#include "app/remembered_switches.h"
#include "base/text_util.h"
#include "engine/options/option_values.h"

namespace {

// Keys in the user's settings.
constexpr const char* kNoParentKey = "downloadOptions/noParent";
constexpr const char* kAcceptKey = "downloadOptions/accept";
constexpr const char* kRejectKey = "downloadOptions/reject";
constexpr const char* kWaitKey = "downloadOptions/wait";
constexpr const char* kRandomWaitKey = "downloadOptions/randomWait";
constexpr const char* kLimitRateKey = "downloadOptions/limitRate";
constexpr const char* kTriesKey = "downloadOptions/tries";
constexpr const char* kUserAgentKey = "downloadOptions/userAgent";

// Reads one field's text into the settings; the sentence of a fault, or empty.
using FieldReader = std::string (*)(DownloadOptionField field, std::string_view text,
                                    CrawlSettings& settings);

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// "\"Wait\" needs ..., not \"abc\"."
std::string Refusal(DownloadOptionField field, const std::string& complaint,
                    std::string_view text) {
  return Quoted(DownloadOptionName(field)) + " " + complaint + ", not " + Quoted(text) + ".";
}

// Serves both name lists; the field decides which of the two is written and which label a
// complaint carries.
std::string ReadNameList(DownloadOptionField field, std::string_view text,
                         CrawlSettings& settings) {
  const std::vector<std::string> items = SplitCommaList(text);
  // Blank texts are skipped before a reader is called, so this refuses a text that has characters
  // but yields no item.
  if (items.empty()) return Refusal(field, kEmptyNameListComplaint, text);
  const std::string complaint = NamePatternListComplaint(items);
  // This complaint is about the items, so the sentence opens with the field's name and does not
  // quote the whole text as Refusal does.
  if (!complaint.empty()) return "In " + Quoted(DownloadOptionName(field)) + ", " + complaint + ".";
  // The new list replaces the one in the scope; items already there are not kept beside it.
  ScopeSettings& scope = settings.scope;
  (field == DownloadOptionField::Accept ? scope.accept : scope.reject) = items;
  return "";
}

// The number lands in a local first, so a refused text leaves the wait in the settings as it was.
std::string ReadWait(DownloadOptionField field, std::string_view text, CrawlSettings& settings) {
  long long milliseconds = 0;
  const NumberReading reading = ReadTimeMs(text, milliseconds);
  if (reading != NumberReading::Read) return Refusal(field, TimeComplaint(reading), text);
  settings.pace.wait = std::chrono::milliseconds(milliseconds);
  return "";
}

std::string ReadLimitRate(DownloadOptionField field, std::string_view text,
                          CrawlSettings& settings) {
  long long bytes = 0;
  const NumberReading reading = ReadRate(text, bytes);
  if (reading != NumberReading::Read) return Refusal(field, RateComplaint(reading), text);
  settings.pace.limitRateBytes = bytes;
  return "";
}

std::string ReadTriesField(DownloadOptionField field, std::string_view text,
                           CrawlSettings& settings) {
  int tries = 1;
  const NumberReading reading = ReadTries(text, tries);
  if (reading != NumberReading::Read) return Refusal(field, TriesComplaint(reading), text);
  settings.pace.tries = tries;
  return "";
}

std::string ReadUserAgent(DownloadOptionField field, std::string_view text,
                          CrawlSettings& settings) {
  // The text becomes part of a request header line, which a line break would end early. Nothing
  // else about it is checked here.
  if (HoldsLineBreak(text))
    return Quoted(DownloadOptionName(field)) + " " + kLineBreakComplaint + ".";
  settings.session.identity.userAgent = std::string(text);
  return "";
}

// One row for each text field. The pointer to member lets the same row read a text from one
// DownloadOptions and write it into another.
struct TextField {
  DownloadOptionField field;
  const char* name;
  std::string DownloadOptions::*text;
  FieldReader read;
  const char* key;
};

// The order decides which fault is reported: with both Wait and Tries unreadable, Wait is named. A
// new text field needs a row here and also a line in KeepDownloadOptions, which does not use this
// table.
constexpr TextField kTextFields[] = {
    {DownloadOptionField::Accept, "Accept Files", &DownloadOptions::accept, ReadNameList,
     kAcceptKey},
    {DownloadOptionField::Reject, "Reject Files", &DownloadOptions::reject, ReadNameList,
     kRejectKey},
    {DownloadOptionField::Wait, "Wait", &DownloadOptions::wait, ReadWait, kWaitKey},
    {DownloadOptionField::LimitRate, "Limit Rate", &DownloadOptions::limitRate, ReadLimitRate,
     kLimitRateKey},
    {DownloadOptionField::Tries, "Tries", &DownloadOptions::tries, ReadTriesField, kTriesKey},
    {DownloadOptionField::UserAgent, "User Agent", &DownloadOptions::userAgent, ReadUserAgent,
     kUserAgentKey},
};

// What of a field is read: blanks at its ends are passed over, so a field of blanks alone is as
// empty as one with nothing in it.
std::string_view ReadPart(const std::string& field) { return TrimBlanks(field); }

}  // namespace

// A field without a row gives an empty string, not null, so the result can be made into a
// std::string.
const char* DownloadOptionName(DownloadOptionField field) {
  for (const TextField& each : kTextFields)
    if (each.field == field) return each.name;
  return "";
}

// A fault does not stop the loop. With "abc" as the wait and a readable number of tries, the tries
// are set, the wait stays as it was and the sentence about the wait is returned.
std::optional<DownloadOptionFault> ApplyDownloadOptions(const DownloadOptions& options,
                                                        CrawlSettings& settings) {
  // The switches can only turn a setting on: an unticked one leaves a true that is already in the
  // settings.
  if (options.noParent) settings.scope.noParent = true;
  if (options.randomWait) settings.pace.randomWait = true;
  std::optional<DownloadOptionFault> first;
  for (const TextField& each : kTextFields) {
    const std::string_view text = ReadPart(options.*each.text);
    if (text.empty()) continue;
    std::string reason = each.read(each.field, text, settings);
    if (!reason.empty() && !first) first = DownloadOptionFault{each.field, std::move(reason)};
  }
  return first;
}

std::optional<DownloadOptionFault> CheckDownloadOptions(const DownloadOptions& options) {
  CrawlSettings scratch;
  return ApplyDownloadOptions(options, scratch);
}

// Each text is checked by itself, so one that does not read leaves the other options restored.
DownloadOptions RestoredDownloadOptions(QSettings* settings) {
  const RememberedSwitches remembered(settings);
  DownloadOptions options;
  options.noParent = remembered.Restored(kNoParentKey);
  options.randomWait = remembered.Restored(kRandomWaitKey);
  for (const TextField& each : kTextFields) {
    std::string text = remembered.RestoredText(each.key).toStdString();
    CrawlSettings scratch;
    // This is a view into text, so it must be used before text is moved away below.
    const std::string_view read = ReadPart(text);
    // The trimmed part only decides; the text is restored with its blanks. One of blanks alone
    // passes without its reader, which might refuse it.
    if (read.empty() || each.read(each.field, read, scratch).empty())
      options.*each.text = std::move(text);
  }
  return options;
}

// Options that are off or empty are handed over too, so they replace what was kept before. The
// texts go in untrimmed and unchecked; the check comes when they are restored.
bool KeepDownloadOptions(QSettings* settings, const DownloadOptions& options) {
  const auto text = [](const std::string& value) { return QString::fromStdString(value); };
  return RememberedSwitches(settings).KeepAll({
      {kNoParentKey, options.noParent},
      {kAcceptKey, text(options.accept)},
      {kRejectKey, text(options.reject)},
      {kWaitKey, text(options.wait)},
      {kRandomWaitKey, options.randomWait},
      {kLimitRateKey, text(options.limitRate)},
      {kTriesKey, text(options.tries)},
      {kUserAgentKey, text(options.userAgent)},
  });
}
