#include "engine/local_placement.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "engine/fs_mapping.h"
#include "engine/pacing.h"
#include "log/activity_log.h"
#include "log/clock.h"
#include "log/text_util.h"

char g_szHtmlName[32] = "";

namespace {

constexpr int kPageSourcePauseMs = 1200;

std::string HtmlNameFor(std::time_t when) {
  char name[sizeof g_szHtmlName];
  std::snprintf(name, sizeof name, "%s\\%08X.html", kDownloadsDirectory,
                static_cast<unsigned>(static_cast<std::uint32_t>(when)));
  return name;
}

// Renews g_szHtmlName for a new page-source document. When the name is to be used (the flat
// placement), one equal to the last name made would send two documents into one file, so then
// the clock is given time to reach the next second. The site tree does not use the name and so
// is never held up for it.
void MakeHtmlName(bool nameIsUsed) {
  std::time_t now = ClockNow();
  std::string name = HtmlNameFor(now);
  if (nameIsUsed && name == g_szHtmlName) {
    WaitForClockToLeave(now);
    name = HtmlNameFor(ClockNow());
  }
  std::snprintf(g_szHtmlName, sizeof g_szHtmlName, "%s", name.c_str());
}

// "DOWNLOADS" followed by the last component of the local path, with its backslash.
std::string FlatNameOf(const std::string& localPath) {
  const std::size_t lastSeparator = localPath.rfind('\\');
  if (lastSeparator == std::string::npos)
    return std::string(kDownloadsDirectory) + '\\' + localPath;
  return kDownloadsDirectory + localPath.substr(lastSeparator);
}

// Page sources are stored with CR LF line ends. An LF that already follows a CR, also one
// that ended the chunk before, is written as it is, so a CR LF body is stored unchanged.
std::string WithCrLfLineEnds(const char* data, int size, char previousByte) {
  std::string text;
  text.reserve(static_cast<std::size_t>(size) + static_cast<std::size_t>(size) / 8 + 1);
  char previous = previousByte;
  for (int i = 0; i < size; ++i) {
    if (data[i] == '\n' && previous != '\r') text += '\r';
    text += data[i];
    previous = data[i];
  }
  return text;
}

void WriteChunk(const std::string& fileName, const char* mode, const char* data, std::size_t size) {
  std::FILE* file = OpenLocalFile(fileName, mode);
  if (!file) {
    LogMessage("UNABLE TO OPEN FILE - " + LogSafeText(fileName), 2);
    return;
  }
  // The chunk is written whole by one fwrite, so a buffer would only copy it (and cost a
  // status query to size itself): unbuffered, it goes to the file in one write.
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::fwrite(data, 1, size, file);
  std::fclose(file);
}

}  // namespace

std::string BuildLocalPath(ControlSurface& window, const std::string& host,
                           const std::string& path) {
  MakeLocalDirectories(kDownloadsDirectory);  // it usually exists already; that is fine

  std::string localPath(TrimWhiteSpace(host + path));
  for (char& c : localPath)
    if (c == '/') c = '\\';

  // A last component without a '.' is taken for a directory; a directory gets "index.html".
  if (localPath.empty() || localPath.back() != '\\') {
    const std::size_t lastSeparator = localPath.rfind('\\');
    const std::size_t nameStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    if (localPath.find('.', nameStart) == std::string::npos) localPath += '\\';
  }
  if (localPath.back() == '\\') localPath += "index.html";

  if (window.IsControlTicked(IDC_SITE_TREE)) {
    // Every directory from the host down, in one walk: a path of thousands of components (a
    // Location may hold 64 KiB) must not cost a walk from the top for each of them. Failures
    // show when the file is opened.
    const std::size_t lastSeparator = localPath.rfind('\\');
    if (lastSeparator != std::string::npos)
      MakeLocalDirectories(localPath.substr(0, lastSeparator));
  }
  return localPath;
}

void StoreChunk(ControlSurface& window, const std::string& localPath,
                const std::string& contentType, const char* data, int size, long long bytesBefore,
                char previousByte) {
  if (!data || size <= 0) return;
  const bool firstChunk = bytesBefore == 0;
  const bool pageSource =
      window.IsControlTicked(IDC_KEEP_SOURCES) && Contains(contentType, "text/html");

  if (pageSource) {
    const bool siteTree = window.IsControlTicked(IDC_SITE_TREE);
    if (firstChunk) {
      MakeHtmlName(/*nameIsUsed=*/!siteTree);
      Pause(kPageSourcePauseMs);
    }
    const std::string fileName = siteTree ? localPath : std::string(g_szHtmlName);
    const std::string text = WithCrLfLineEnds(data, size, previousByte);
    WriteChunk(fileName, firstChunk ? "wb" : "ab", text.data(), text.size());
    return;
  }

  const std::string fileName =
      window.IsControlTicked(IDC_SITE_TREE) ? localPath : FlatNameOf(localPath);
  WriteChunk(fileName, firstChunk ? "wb" : "ab", data, static_cast<std::size_t>(size));
}
