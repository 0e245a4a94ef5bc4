#pragma once

#include <QApplication>

// The application object: one for the life of the process.
class CCrawlerApp : public QApplication {
  Q_OBJECT

 public:
  CCrawlerApp(int& argc, char** argv);

  // Runs the main window modally, with the user's settings for the menu's switches. The
  // application has no event loop of its own: the program ends once the window has closed.
  void InitInstance();
};
