#pragma once

#include <QString>

#include <memory>

class QSettings;

// The user's own settings of the window program: organisation "Quorrel", application "Quorrel",
// in the desktop's usual place (~/.config/Quorrel/Quorrel.conf on Linux).
std::unique_ptr<QSettings> UserSettings();

// The menu's switches that are kept from one start of the window to the next, each under a key
// of its own in the user's settings. A switch never set reads as off, so a new user starts with
// every switch off; a value that is no boolean reads as off too.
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
  // The settings file, for telling the user where a failed write went; empty without settings.
  QString FileName() const;

 private:
  QSettings* settings_;
};
