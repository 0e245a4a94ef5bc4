/*
 * Stores switches and texts by key in a QSettings object that the caller owns, with Keep passing
 * through KeepAll so that both write and report failure alike.
 */
#include "app/remembered_switches.h"

#include <QSettings>
#include <QVariant>

std::unique_ptr<QSettings> UserSettings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("Quorrel"), QStringLiteral("Quorrel"));
}

bool RememberedSwitches::Restored(const char* key) const {
  if (!settings_) return false;
  // A boolean reads as the text "true" whether it is still in memory or was read back from the
  // file.
  const QVariant value = settings_->value(QString::fromLatin1(key));
  // Only what Keep writes counts; anything else someone wrote there reads as off.
  return value.isValid() && value.toString() == QLatin1String("true");
}

bool RememberedSwitches::Keep(const char* key, bool on) { return KeepAll({{key, on}}); }

QString RememberedSwitches::RestoredText(const char* key) const {
  if (!settings_) return QString();
  const QVariant value = settings_->value(QString::fromLatin1(key));
  // A list is refused by its type, since QVariant would turn a one-item list into text.
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool RememberedSwitches::KeepAll(std::initializer_list<std::pair<const char*, QVariant>> values) {
  if (!settings_) return true;
  for (const auto& [key, value] : values) settings_->setValue(QString::fromLatin1(key), value);
  // setValue alone may leave the change in memory; syncing first lets the status cover the write.
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

QString RememberedSwitches::FileName() const {
  return settings_ ? settings_->fileName() : QString();
}
