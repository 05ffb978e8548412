// The real program, twice for one user and settings folder: the second start hands its "zelvaro:" link to the first
// and ends with 0 without showing a window; the first looks the linked meeting up on the user's server.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "fake_meeting_service.h"

using namespace zelvaro::test;

namespace {

// Generous limit in milliseconds for a program start on the offscreen platform.
constexpr int startTimeout = 30000;

// A start of the program with the test's own data and runtime folders, its merged output collected.
class Start {
 public:
  // Runs the built program with the offscreen platform and runner debug logging, so its progress
  // lines can be matched. Its data and runtime folders sit inside home, so both starts share
  // settings and instance lookup.
  Start(const QTemporaryDir& home, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zelvaro.runner.debug=true"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral(ZELVARO_PROGRAM), arguments);
  }
  // A start still running when the test ends is killed and waited for, so no process outlives the
  // test.
  ~Start() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished();
    }
  }
  // Appends what is newly readable to a kept buffer, so each poll sees all output so far.
  const QByteArray& output() {
    output_ += process_.readAll();
    return output_;
  }
  bool finished() const { return process_.state() == QProcess::NotRunning; }
  // A crash or kill reports -1, so only a normal exit can pass the zero check.
  int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }

 private:
  QProcess process_;
  QByteArray output_;
};

}  // namespace

class TestOneInstanceProgram : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void aSecondStartHandsItsLinkToTheFirst() {
    FakeMeetingService service;
    QTemporaryDir home;
    const QString settingsFolder = home.filePath(QStringLiteral("data/com.orlathe/zelvaro"));
    QVERIFY(QDir().mkpath(settingsFolder));
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("run"))));
    QVERIFY(QFile::setPermissions(home.filePath(QStringLiteral("run")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QFile settings(QDir(settingsFolder).filePath(QStringLiteral("settings.json")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // The settings point the first start at the fake service.
    settings.write(QJsonDocument(QJsonObject{{QStringLiteral("zelvaro.server"), service.address()}}).toJson());
    settings.close();

    Start first(home, {});
    // Waits until the first start has drawn a frame or ended; if it ended, its output is shown
    // with the failure.
    QTRY_VERIFY_WITH_TIMEOUT(first.output().contains("first frame drawn") || first.finished(), startTimeout);
    QVERIFY2(!first.finished(), first.output().constData());

    // The second start must hand its link over, exit with 0 and never draw a frame.
    Start second(home, {QStringLiteral("zelvaro:kpd-wxra-mzt")});
    QTRY_VERIFY_WITH_TIMEOUT(second.finished(), startTimeout);
    QVERIFY2(second.exitCode() == 0, second.output().constData());
    QVERIFY2(second.output().contains("handed over to the Zelvaro already running"), second.output().constData());
    QVERIFY(!second.output().contains("first frame drawn"));

    QTRY_VERIFY2_WITH_TIMEOUT(first.output().contains("a later start handed over 1 argument(s)"),
                              first.output().constData(), 10000);
    // The first start then asks the service about the linked meeting, with the meeting code at the
    // end of the request path.
    QTRY_VERIFY_WITH_TIMEOUT(!service.requests.isEmpty(), 10000);
    QVERIFY2(service.requests.first().path.endsWith(QStringLiteral("/kpd-wxra-mzt")),
             qPrintable(service.requests.first().path));
    QVERIFY(!first.finished());
  }
};

QTEST_GUILESS_MAIN(TestOneInstanceProgram)
#include "tst_one_instance_program.moc"
