#pragma once

#include <string>

class QWidget;

enum class MessageIcon { None, Information, Exclamation };

// Every message box of the window goes through here: a modal box with an OK button over its
// owner. Text and caption are byte strings shown decoded as UTF-8. While the box is open the
// window thread goes on serving the crawl thread's operations.
void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                    MessageIcon icon);
