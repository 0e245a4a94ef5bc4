#include "app/crawler_app.h"

#include <QSettings>

#include "app/app_icon.h"
#include "app/crawler_dlg.h"
#include "app/remembered_switches.h"

CCrawlerApp::CCrawlerApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Quorrel"));
  setWindowIcon(AppIcon());
}

void CCrawlerApp::InitInstance() {
  const std::unique_ptr<QSettings> settings = UserSettings();
  CCrawlerDlg dialog(nullptr, settings.get());
  dialog.exec();
}
