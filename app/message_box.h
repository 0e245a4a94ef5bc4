#pragma once

#include <string>

class QWidget;

enum class MessageIcon { None, Information, Exclamation };

// Every message box of the window goes through here: a modal box with an OK button over its
// owner. Text and caption are byte strings shown as DisplayText shows them. While the box is
// open the window thread goes on serving the crawl thread's operations.

// A box whose text says what went wrong by itself ("The list could not be saved to ...").
void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                    MessageIcon icon);

// A box whose caption is the complaint and whose text is what it is about (what the user typed,
// a folder). Window managers cut a caption short or draw none, so the body says the complaint
// too, with what it is about below it.
void ShowComplaint(QWidget* owner, const std::string& complaint, const std::string& about,
                   MessageIcon icon);
