#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// What the main window asks of the desktop beyond its own widgets: a file picked by the user
// and a folder opened in the file manager. Tests hand hooks of their own, so that neither a
// real file dialog nor a file manager is needed to see what the window asks for.
struct DesktopHooks {
  // The PEM file the user picks for "Trust Certificates From File...", in a dialog over
  // `owner`; empty when the user cancels.
  std::function<QString(QWidget* owner)> chooseCertificateFile;
  // Opens the URL (a file URL of a folder) with the desktop's handler; false when none could.
  std::function<bool(const QUrl& url)> openUrl;
};

// The desktop's own: Qt's file dialog and QDesktopServices::openUrl.
DesktopHooks SystemDesktopHooks();
