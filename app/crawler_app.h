#pragma once

#include <QApplication>

// The application object: one for the life of the process.
class CCrawlerApp : public QApplication {
  Q_OBJECT

 public:
  CCrawlerApp(int& argc, char** argv);

  // Runs the main window modally. Returns false: the program ends once the window has closed.
  // The sockets layer of this platform needs no start-up, so that step always succeeds.
  bool InitInstance();
};
