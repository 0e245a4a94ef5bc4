/*
 * Sets the application's name and icon, then blocks in the main window until it closes.
 */
#include "app/crawler_app.h"

#include "app/app_icon.h"
#include "app/crawler_dlg.h"

CCrawlerApp::CCrawlerApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Quorrel"));
  setWindowIcon(AppIcon());
}

void CCrawlerApp::InitInstance() {
  CCrawlerDlg dialog;
  dialog.exec();
}
