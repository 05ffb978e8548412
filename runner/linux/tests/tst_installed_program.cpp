// The installed program, started as a user would from its installed layout (and from copies of it with a stand-in
// module or without "data") on a virtual X display: window, first frame, arguments, close, exit code and desktop entry.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "x11_windows.h"

namespace {

// The program's name as people read it, not its file's.
const QString title = QStringLiteral("Zelvaro");

// A started program whose merged output is collected while the test waits.
class Run {
 public:
  Run(const QString& program, const QStringList& arguments, const QString& dataHome,
      const QString& scaleFactor = QStringLiteral("1")) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scaleFactor);
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zelvaro.runner.debug=true"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("XDG_STATE_HOME"), dataHome + QStringLiteral("/state"));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Not the program's folder: the program must find "data" beside itself.
    process_.setWorkingDirectory(QDir::rootPath());
    process_.start(program, arguments);
  }
  ~Run() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished();
    }
  }

  const QByteArray& output() {
    output_ += process_.readAll();
    return output_;
  }
  bool firstFrameDrawn() { return output().contains("first frame drawn"); }
  bool finished() const { return process_.state() == QProcess::NotRunning; }
  void signal(int number) { ::kill(pid_t(process_.processId()), number); }
  bool crashed() const { return process_.exitStatus() == QProcess::CrashExit; }
  int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }

 private:
  QProcess process_;
  QByteArray output_;
};

constexpr int startTimeout = 30000;

}  // namespace

class InstalledProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    installed_ = qEnvironmentVariable("ZELVARO_INSTALLED");
    QVERIFY2(QFile::exists(installed_ + "/zelvaro"), qPrintable(installed_));
    QVERIFY(QFile::exists(installed_ + "/data/app.so"));
    QVERIFY(QFileInfo(installed_ + "/data/assets").isDir());
    QVERIFY(scratch_.isValid());
    // Copies of the installed program: one whose module is the stand-in, one without "data".
    QVERIFY(QDir().mkpath(scratch_.filePath("stand-in/data")));
    QVERIFY(QFile::copy(installed_ + "/zelvaro", scratch_.filePath("stand-in/zelvaro")));
    QVERIFY(QFile::copy(qEnvironmentVariable("ZELVARO_TEST_MODULE"), scratch_.filePath("stand-in/data/app.so")));
    QVERIFY(QDir().mkpath(scratch_.filePath("bare")));
    QVERIFY(QFile::copy(installed_ + "/zelvaro", scratch_.filePath("bare/zelvaro")));
  }

  // The window opens at (10, 10) with 1280 x 720 logical pixels, scaled by the screen's factor.
  void showsItsFirstFrameAndEndsWithZeroOnClose_data() {
    QTest::addColumn<QString>("scaleFactor");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("100 %") << QStringLiteral("1") << QRect(10, 10, 1280, 720);
    QTest::newRow("150 %") << QStringLiteral("1.5") << QRect(15, 15, 1920, 1080);
  }
  void showsItsFirstFrameAndEndsWithZeroOnClose() {
    QFETCH(QString, scaleFactor);
    QFETCH(QRect, geometry);
    Run run(installed_ + "/zelvaro", {}, scratch_.filePath("home"), scaleFactor);
    QTRY_VERIFY_WITH_TIMEOUT(run.firstFrameDrawn() || run.finished(), startTimeout);
    QVERIFY2(run.firstFrameDrawn(), run.output().constData());

    // Mapped transparent until the first frame, opaque from then on.
    QTRY_COMPARE(findTopLevelWindow(title).opacity, 1.0);
    const TopLevelWindow window = findTopLevelWindow(title);
    QVERIFY(window.found);
    QCOMPARE(window.geometry, geometry);
    // The engine's view fills the window.
    QCOMPARE(window.childCount, 1);
    QCOMPARE(window.childGeometry, QRect(QPoint(), geometry.size()));
    QVERIFY(window.childViewable);
    QTRY_VERIFY(findTopLevelWindow(title).childFocused);

    QVERIFY(resizeTopLevelWindow(title, {900, 600}));
    QTRY_COMPARE(findTopLevelWindow(title).childGeometry, QRect(0, 0, 900, 600));

    QVERIFY(closeTopLevelWindow(title));
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 10000);
    QCOMPARE(run.exitCode(), 0);
  }

  // Links of the "zelvaro:" scheme open the installed program (by its path, written at install time).
  // The messages and a crash's trace stay in the user's state folder, where a user started from the desktop's menu can
  // find them.
  void aCrashLeavesItsTraceInTheLog() {
    Run run(installed_ + "/zelvaro", {}, scratch_.filePath("crash"));
    QTRY_VERIFY_WITH_TIMEOUT(run.firstFrameDrawn() || run.finished(), startTimeout);
    QVERIFY2(run.firstFrameDrawn(), run.output().constData());
    run.signal(SIGSEGV);
    QTRY_VERIFY(run.finished());
    QVERIFY(run.crashed());
    QFile log(scratch_.filePath("crash/state/com.orlathe/zelvaro/zelvaro.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    QVERIFY2(logged.contains("first frame drawn"), logged.constData());
    QVERIFY2(logged.contains("zelvaro: crashed with signal SEGV; the stack:"), logged.constData());
    // Standard error has it too, for a program started from a terminal.
    QVERIFY(run.output().contains("crashed with signal SEGV"));
  }

  void desktopEntryOpensLinksWithTheInstalledProgram() {
    QFile entry(installed_ + "/share/applications/zelvaro.desktop");
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    const QByteArray exec = "\nExec=\"" + QDir(installed_).absoluteFilePath("zelvaro").toUtf8() + "\" %u\n";
    QVERIFY2(text.contains(exec), text.constData());
    QVERIFY(text.contains("\nMimeType=x-scheme-handler/zelvaro;\n"));
    QVERIFY(text.contains("\nIcon=zelvaro\n"));
    QVERIFY(QFile::exists(installed_ + "/share/icons/hicolor/scalable/apps/zelvaro.svg"));
  }

  void moduleReceivesTheArgumentsLessTheProgramPath_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("received");
    QTest::newRow("none") << QStringList() << QByteArray("arguments=0\n");
    QTest::newRow("several") << QStringList({"one", "two words", QStringLiteral("\u00FC")})
                             << QByteArray("arguments=3\nargument=one\nargument=two words\nargument=\xC3\xBC\n");
  }
  void moduleReceivesTheArgumentsLessTheProgramPath() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, received);
    Run run(scratch_.filePath("stand-in/zelvaro"), arguments, scratch_.filePath("home"));
    QTRY_VERIFY_WITH_TIMEOUT(run.firstFrameDrawn() || run.finished(), startTimeout);
    QVERIFY2(run.output().contains(received), run.output().constData());
    QVERIFY(closeTopLevelWindow(title));
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 10000);
    QCOMPARE(run.exitCode(), 0);
  }

  void endsWithOneWithoutAWindowWhenTheEngineCannotStart_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no data folder") << QStringLiteral("bare/zelvaro") << QStringList();
    QTest::newRow("module entry fails") << QStringLiteral("stand-in/zelvaro") << QStringList({"fail"});
  }
  void endsWithOneWithoutAWindowWhenTheEngineCannotStart() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    Run run(scratch_.filePath(program), arguments, scratch_.filePath("home"));
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), startTimeout);
    QCOMPARE(run.exitCode(), 1);
    QVERIFY2(run.output().contains("Failed to create view controller.\n"), run.output().constData());
    QVERIFY(!run.firstFrameDrawn());
  }

 private:
  QString installed_;
  QTemporaryDir scratch_;
};

QTEST_GUILESS_MAIN(InstalledProgramTest)
#include "tst_installed_program.moc"
