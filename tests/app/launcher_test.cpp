// The launcher that the desktop's menu entry starts: the window in "Quorrel" inside the user's
// download folder, made if missing. The window program beside it is a stand-in that notes where
// it was started and with what.
#include <QProcess>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void WriteScript(const fs::path& file, const std::string& body) {
  WriteFileBytes(file, "#!/bin/sh\n" + body);
  fs::permissions(file, fs::perms::owner_all);
}

}  // namespace

class LauncherTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = std::make_unique<ScopedTempDir>();
    // The launcher and the stand-in for quorrel, installed side by side.
    fs::create_directories("bin");
    fs::copy_file(QUORREL_LAUNCHER, "bin/quorrel-launcher");
    WriteScript("bin/quorrel", "pwd > \"$NOTE\"; echo \"$*\" >> \"$NOTE\"\n");
    // What the launcher may run: the tools it needs, and xdg-user-dir only where a row says.
    fs::create_directories("tools");
    for (const char* tool : {"dirname", "readlink", "mkdir", "pwd"})
      fs::create_symlink(ToolPath(tool), fs::path("tools") / tool);
    fs::create_directories("home");
  }
  void cleanup() { dir_.reset(); }

  void theWindowStartsInTheDownloadFoldersQuorrelFolder_data() {
    QTest::addColumn<QString>("downloads");  // what xdg-user-dir names; "-" for no xdg-user-dir
    QTest::addColumn<bool>("exists");        // whether that folder is there beforehand
    QTest::addColumn<QString>("startedIn");  // relative to the test's folder
    QTest::newRow("the download folder") << "home/Downloads" << true << "home/Downloads/Quorrel";
    QTest::newRow("a download folder not made yet")
        << "home/Telechargements" << false << "home/Telechargements/Quorrel";
    QTest::newRow("without xdg-user-dir, the home folder") << "-" << false << "home/Quorrel";
    QTest::newRow("a file where the folder would be") << "home/file" << false << ".";
  }

  void theWindowStartsInTheDownloadFoldersQuorrelFolder() {
    QFETCH(QString, downloads);
    QFETCH(bool, exists);
    QFETCH(QString, startedIn);
    const fs::path base = dir_->path();
    if (downloads != "-") {
      WriteScript("tools/xdg-user-dir", "[ \"$1\" = DOWNLOAD ] && echo \"" +
                                            (base / downloads.toStdString()).string() + "\"\n");
      if (exists) fs::create_directories(downloads.toStdString());
    }
    if (downloads == "home/file") WriteFileBytes("home/file", "in the way\n");
    QProcess launcher;
    QProcessEnvironment environment;
    environment.insert("PATH", QString::fromStdString((base / "tools").string()));
    environment.insert("HOME", QString::fromStdString((base / "home").string()));
    environment.insert("NOTE", QString::fromStdString((base / "note").string()));
    launcher.setProcessEnvironment(environment);
    launcher.setWorkingDirectory(QString::fromStdString(base.string()));
    // Named as the shell has it when started by a relative path.
    launcher.start("/bin/sh", {"bin/quorrel-launcher", "--an-argument"});
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(launcher.exitCode(), 0);
    const std::string expected = fs::weakly_canonical(base / startedIn.toStdString()).string();
    QCOMPARE(QString::fromStdString(ReadFileBytes("note")),
             QString::fromStdString(expected + "\n--an-argument\n"));
    const QString errors = QString::fromUtf8(launcher.readAllStandardError());
    QCOMPARE(errors.contains("quorrel-launcher: cannot work in "), startedIn == ".");
  }

 private:
  static fs::path ToolPath(const char* tool) {
    for (const char* folder : {"/usr/bin", "/bin"})
      if (fs::exists(fs::path(folder) / tool)) return fs::path(folder) / tool;
    return tool;
  }

  std::unique_ptr<ScopedTempDir> dir_;
};

QTEST_MAIN(LauncherTest)
#include "launcher_test.moc"
