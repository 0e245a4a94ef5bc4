/*
 * Fills both hooks with Qt's own calls; the lambdas capture nothing, so the returned struct can
 * outlive this call and be copied freely.
 */
#include "app/desktop_hooks.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>

DesktopHooks SystemDesktopHooks() {
  DesktopHooks hooks;
  hooks.chooseCertificateFile = [](QWidget* owner) {
    return QFileDialog::getOpenFileName(
        owner, QStringLiteral("Trust Certificates From File"), QDir::currentPath(),
        QStringLiteral("PEM certificates (*.pem *.crt *.cer);;All files (*)"));
  };
  hooks.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return hooks;
}
