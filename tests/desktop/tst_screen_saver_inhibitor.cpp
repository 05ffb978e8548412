// The display kept on as a screen saver on a private session bus sees it: one Inhibit per hold with the program's name,
// UnInhibit with its cookie on release or when the holder goes, a hold and release in quick succession ending
// released, and no screen saver on the bus costing nothing but a debug line.
#include <QDBusConnection>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <memory>

#include "screen_saver_inhibitor.h"

using namespace zelvaro;

namespace {

// The server side of org.freedesktop.ScreenSaver's inhibition: records the calls, hands out increasing cookies.
class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  QStringList calls;  // "inhibit <application> | <reason> -> <cookie>", "uninhibit <cookie>"
  uint nextCookie = 41;

 public Q_SLOTS:
  uint Inhibit(const QString& application, const QString& reason) {
    calls << QStringLiteral("inhibit %1 | %2 -> %3").arg(application, reason).arg(nextCookie);
    return nextCookie++;
  }
  void UnInhibit(uint cookie) { calls << QStringLiteral("uninhibit %1").arg(cookie); }
};

}  // namespace

class TestScreenSaverInhibitor : public QObject {
  Q_OBJECT

  QProcess daemon;
  QString address;
  int connections = 0;

  QDBusConnection connect(const QString& name) {
    return QDBusConnection::connectToBus(address, name + QString::number(++connections));
  }

 private Q_SLOTS:
  void initTestCase() {
    QLoggingCategory::setFilterRules(QStringLiteral("zelvaro.core.debug=true"));
    daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    QVERIFY2(daemon.waitForStarted(5000), "dbus-daemon is needed (scripts/bootstrap installs it)");
    QVERIFY(QTest::qWaitFor([this] { return daemon.canReadLine(); }, 5000));
    address = QString::fromUtf8(daemon.readLine()).trimmed();
  }

  void cleanupTestCase() {
    daemon.kill();
    daemon.waitForFinished(5000);
  }

  void script_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("calls");
    // Steps: "hold", "release", "wait <n>" (until the server has had n calls), "drop" (the holder goes).
    QTest::newRow("held in a meeting, released after it")
        << QStringList{"hold", "wait 1", "release", "wait 2"}
        << QStringList{"inhibit Zelvaro | In a meeting -> 41", "uninhibit 41"};
    QTest::newRow("held twice is one inhibition")
        << QStringList{"hold", "hold", "wait 1", "hold", "release", "wait 2"}
        << QStringList{"inhibit Zelvaro | In a meeting -> 41", "uninhibit 41"};
    QTest::newRow("released and held again before the server answered: one inhibition")
        << QStringList{"hold", "release", "hold", "wait 1"} << QStringList{"inhibit Zelvaro | In a meeting -> 41"};
    QTest::newRow("released before the server answered: released in the end")
        << QStringList{"hold", "release", "wait 2"}
        << QStringList{"inhibit Zelvaro | In a meeting -> 41", "uninhibit 41"};
    QTest::newRow("held again while the release runs: held with a new cookie")
        << QStringList{"hold", "wait 1", "release", "hold", "wait 3"}
        << QStringList{"inhibit Zelvaro | In a meeting -> 41", "uninhibit 41", "inhibit Zelvaro | In a meeting -> 42"};
    QTest::newRow("the holder goes while holding")
        << QStringList{"hold", "wait 1", "drop", "wait 2"}
        << QStringList{"inhibit Zelvaro | In a meeting -> 41", "uninhibit 41"};
    QTest::newRow("a release without a hold sends nothing")
        << QStringList{"release", "hold", "wait 1"} << QStringList{"inhibit Zelvaro | In a meeting -> 41"};
  }
  void script() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, calls);
    QDBusConnection serverBus = connect(QStringLiteral("server"));
    QVERIFY(serverBus.isConnected());
    FakeScreenSaver server;
    QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &server,
                                     QDBusConnection::ExportAllSlots));
    QVERIFY(serverBus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    auto inhibitor = std::make_unique<ScreenSaverInhibitor>(connect(QStringLiteral("client")));
    for (const QString& step : steps) {
      if (step == QLatin1StringView("hold"))
        inhibitor->hold(QStringLiteral("In a meeting"));
      else if (step == QLatin1StringView("release"))
        inhibitor->release();
      else if (step == QLatin1StringView("drop"))
        inhibitor.reset();
      else
        QTRY_VERIFY2(server.calls.size() >= step.section(' ', 1).toInt(), qPrintable(server.calls.join('\n')));
    }
    // Nothing more comes.
    QTest::qWait(100);
    QCOMPARE(server.calls, calls);
    serverBus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    QDBusConnection::disconnectFromBus(serverBus.name());
  }

  // A desktop without a screen saver on the bus: the hold fails quietly, and a later release is harmless.
  void noScreenSaverOnTheBus() {
    ScreenSaverInhibitor inhibitor(connect(QStringLiteral("alone")));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("the display may sleep: no screen saver inhibitor"));
    inhibitor.hold(QStringLiteral("In a meeting"));
    QTest::qWait(300);
    inhibitor.release();
    QTest::qWait(100);
  }
};

QTEST_GUILESS_MAIN(TestScreenSaverInhibitor)
#include "tst_screen_saver_inhibitor.moc"
