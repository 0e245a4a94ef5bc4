#include "app/crawler_app.h"

#include <QSettings>
#include <cstdlib>
#include <string>

#include "app/app_icon.h"
#include "app/crawler_dlg.h"
#include "app/remembered_switches.h"
#include "engine/session/proxy.h"

CCrawlerApp::CCrawlerApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Quorrel"));
  setWindowIcon(AppIcon());
}

namespace {

// The window's runs go through the proxies of the environment, as every Unix tool's do
// (http_proxy, https_proxy, no_proxy); a variable that names no proxy it can use is left out,
// and each run's log says so at its start.
CrawlSettings WindowSettings() {
  CrawlSettings settings;
  std::string complaint;
  if (!ProxiesFromEnvironment(EnvironmentLookup(::getenv), settings.session.proxy, complaint))
    settings.session.proxy.unusable = complaint;
  return settings;
}

}  // namespace

void CCrawlerApp::InitInstance() {
  const std::unique_ptr<QSettings> settings = UserSettings();
  CCrawlerDlg dialog(nullptr, settings.get());
  dialog.SetCrawlSettings(WindowSettings());
  dialog.exec();
}
