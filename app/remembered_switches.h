#pragma once

#include <QString>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <utility>

class QSettings;

// The user's own settings of the window program: organisation "Quorrel", application "Quorrel",
// in the desktop's usual place (~/.config/Quorrel/Quorrel.conf on Linux).
std::unique_ptr<QSettings> UserSettings();

// The menu's switches that are kept from one start of the window to the next, each under a key
// of its own in the user's settings. A switch never set reads as off, so a new user starts with
// every switch off; a value that is no boolean reads as off too. The Download Options
// (app/download_options.h) are kept beside them the same way, their fields as texts.
class RememberedSwitches {
 public:
  // Keys of the switches, in the settings' group "switches".
  static constexpr const char* kFetchHttps = "switches/fetchHttps";
  static constexpr const char* kFiveAtOnce = "switches/fiveAtOnce";
  static constexpr const char* kOfflineCopy = "switches/offlineCopy";
  static constexpr const char* kUpdateEarlierCopy = "switches/updateEarlierCopy";
  static constexpr const char* kRunPageScripts = "switches/runPageScripts";

  // Null settings remember nothing: every switch reads as off and nothing is kept.
  explicit RememberedSwitches(QSettings* settings) : settings_(settings) {}

  bool Restored(const char* key) const;
  // Keeps the switch's state and writes the settings out at once (the process may end without
  // running a destructor). False when the settings could not be written.
  bool Keep(const char* key, bool on);
  // A text kept under `key`; empty when none is, or when what is there is no single text (a
  // hand-written list of several, say).
  QString RestoredText(const char* key) const;
  // Keeps each value under its key and writes the settings out once. False when the settings
  // could not be written.
  bool KeepAll(std::initializer_list<std::pair<const char*, QVariant>> values);
  // The settings file, for telling the user where a failed write went; empty without settings.
  QString FileName() const;

 private:
  QSettings* settings_;
};
