#include "engine/list_files.h"

#include <cstdio>

#include "engine/tag_analysis.h"

void SaveListToFile(ControlSurface& window, ControlId listId, const std::string& fileName) {
  std::FILE* file = std::fopen(fileName.c_str(), "wb");
  if (!file) return;
  std::string text;
  const int count = window.ListCount(listId);
  for (int i = 0; i < count; ++i) {
    text.clear();
    window.ListGetText(listId, i, text);  // an entry removed meanwhile is written empty
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), file);
  }
  std::fclose(file);
}

void LoadListFromFile(ControlSurface& window, ControlId listId, const std::string& fileName) {
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (!file) return;
  std::string line;
  char buffer[4096];
  bool pending = false;  // a line has begun that has not been added yet
  // Only a CR that ends a line together with its LF is part of the line end; a CR at the very
  // end of the file, without an LF after it, belongs to the entry.
  auto addLine = [&](bool endedByNewline) {
    if (endedByNewline && !line.empty() && line.back() == '\r') line.pop_back();
    window.ListAdd(listId, line);
    line.clear();
    pending = false;
  };
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    for (std::size_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') {
        addLine(true);
      } else {
        line += buffer[i];
        pending = true;
      }
    }
  }
  if (pending) addLine(false);
  std::fclose(file);
}

void RestoreDefaultExtensions(ControlSurface& window, bool saveToFile) {
  window.ListReset(IDC_EXT_LIST);
  for (int i = 0; DefaultExtensions[i][0] != '\0'; ++i)
    if (window.ListFindExact(IDC_EXT_LIST, DefaultExtensions[i]) == -1)
      window.ListAdd(IDC_EXT_LIST, DefaultExtensions[i]);
  if (saveToFile) SaveListToFile(window, IDC_EXT_LIST, kExtListFile);
}
