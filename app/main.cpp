// quorrel: the window program.

#include <cstdio>
#include <cstdlib>

#include "app/crawler_app.h"
#include "app/crawler_dlg.h"

int main(int argc, char** argv) {
  CCrawlerApp app(argc, argv);
  app.InitInstance();
  // A crawl run still under way ends with the process, at once: nothing waits for it, and no
  // destructor runs that its thread could race with.
  if (CCrawlerDlg::CrawlThreadsRunning() > 0) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
