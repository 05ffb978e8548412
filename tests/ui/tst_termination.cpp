// Termination signals: the program ends with status 0, and a meeting in progress is left on the way out as the
// user's "Leave" does.
#include <signal.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "meeting_fixture.h"
#include "room_controller.h"
#include "termination_signals.h"

using namespace zelvaro;
using namespace zelvaro::test;

namespace {

bool hasDefaultAction(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_DFL;
}

}  // namespace

class TestTermination : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void programEndsWithZero_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
  }
  void programEndsWithZero() {
    QFETCH(int, signal);
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zelvaro.runner.debug=true"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(ZELVARO_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QByteArray output;
    // The first frame comes after the module's entry, which watches for the signals.
    QTRY_VERIFY_WITH_TIMEOUT((output += program.readAll()).contains("first frame drawn"), 30000);
    QCOMPARE(kill(pid_t(program.processId()), signal), 0);
    const bool finished = program.waitForFinished(10000);
    if (!finished)
      program.kill();
    output += program.readAll();
    QVERIFY2(finished, output.constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
  }

  // In this process, last: the room with a joined meeting, a SIGTERM, and the loop that it ends.
  void meetingInProgressIsLeft() {
    MeetingFixture f;
    run(f.meeting->start());
    QCOMPARE(f.meeting->status(), Meeting::Status::Joined);
    RoomController room;
    room.setMeeting(f.meeting.get());
    quitOnTerminationSignals();
    QCOMPARE(raise(SIGTERM), 0);
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(f.meeting->status(), Meeting::Status::Ended);
    QCOMPARE(f.meeting->endReason(), QStringLiteral("You left the meeting"));
    for (const media::TrackPtr& track : f.localStream->tracks())
      QVERIFY(track->stopped());
    QTRY_VERIFY(!f.connection(0)->isOpen());
    // A second signal while leaving ends the process rather than waiting on a quit that hangs.
    QVERIFY(hasDefaultAction(SIGTERM));
    QVERIFY(hasDefaultAction(SIGINT));
  }
};

QTEST_GUILESS_MAIN(TestTermination)
#include "tst_termination.moc"
