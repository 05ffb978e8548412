// The display kept on as a screen saver on a private session bus sees it: one Inhibit per hold with the program's name,
// UnInhibit with its cookie on release or when the holder goes, a hold and release in quick succession ending
// released; the desktop portal where no screen saver answers; and neither on the bus costing nothing but a debug
// line.
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>
#include <memory>

#include "private_session_bus.h"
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

// The desktop portal's inhibition, where there is no screen saver on the bus (GNOME): each Inhibit returns a request,
// closed to release.
class FakePortalRequest : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

 public:
  explicit FakePortalRequest(QStringList& calls) : calls_(calls) {}

 public Q_SLOTS:
  void Close() { calls_ << QStringLiteral("portal close"); }

 private:
  QStringList& calls_;
};

class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

 public:
  QStringList calls;  // "portal inhibit <flags> | <reason>", "portal close"
  FakePortalRequest request{calls};

 public Q_SLOTS:
  QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options) {
    Q_UNUSED(window);
    calls
        << QStringLiteral("portal inhibit %1 | %2").arg(flags).arg(options.value(QStringLiteral("reason")).toString());
    return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/t1"));
  }
};

}  // namespace

class TestScreenSaverInhibitor : public QObject {
  Q_OBJECT

  zelvaro::test::PrivateSessionBus bus_;
  int connections = 0;

  QDBusConnection connect(const QString& name) {
    return QDBusConnection::connectToBus(bus_.address(), name + QString::number(++connections));
  }

 private Q_SLOTS:
  void initTestCase() {
    QLoggingCategory::setFilterRules(QStringLiteral("zelvaro.core.debug=true"));
    QVERIFY2(bus_.start(), "dbus-daemon is needed (scripts/bootstrap installs it)");
  }

  void cleanupTestCase() { bus_.stop(); }

  void script_data() {
    QTest::addColumn<bool>("portal");  // the portal on the bus instead of a screen saver
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("calls");
    // Steps: "hold", "release", "wait <n>" (until the server has had n calls), "drop" (the holder goes).
    QTest::newRow("held in a meeting, released after it")
        << false << QStringList{"hold", "wait 1", "release", "wait 2"}
        << QStringList{"inhibit Zelvaro | In a meeting -> 41", "uninhibit 41"};
    QTest::newRow("held twice is one inhibition")
        << false << QStringList{"hold", "hold", "wait 1", "hold", "release", "wait 2"}
        << QStringList{"inhibit Zelvaro | In a meeting -> 41", "uninhibit 41"};
    QTest::newRow("released and held again before the server answered: one inhibition")
        << false << QStringList{"hold", "release", "hold", "wait 1"}
        << QStringList{"inhibit Zelvaro | In a meeting -> 41"};
    QTest::newRow("released before the server answered: released in the end")
        << false << QStringList{"hold", "release", "wait 2"}
        << QStringList{"inhibit Zelvaro | In a meeting -> 41", "uninhibit 41"};
    QTest::newRow("held again while the release runs: held with a new cookie")
        << false << QStringList{"hold", "wait 1", "release", "hold", "wait 3"}
        << QStringList{"inhibit Zelvaro | In a meeting -> 41", "uninhibit 41", "inhibit Zelvaro | In a meeting -> 42"};
    QTest::newRow("the holder goes while holding")
        << false << QStringList{"hold", "wait 1", "drop", "wait 2"}
        << QStringList{"inhibit Zelvaro | In a meeting -> 41", "uninhibit 41"};
    QTest::newRow("a release without a hold sends nothing")
        << false << QStringList{"release", "hold", "wait 1"} << QStringList{"inhibit Zelvaro | In a meeting -> 41"};
    QTest::newRow("through the portal where no screen saver answers")
        << true << QStringList{"hold", "wait 1", "release", "wait 2"}
        << QStringList{"portal inhibit 8 | In a meeting", "portal close"};
    QTest::newRow("through the portal: the holder goes while holding")
        << true << QStringList{"hold", "wait 1", "drop", "wait 2"}
        << QStringList{"portal inhibit 8 | In a meeting", "portal close"};
  }

  void script() {
    QFETCH(bool, portal);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, calls);
    QDBusConnection serverBus = connect(QStringLiteral("server"));
    QVERIFY(serverBus.isConnected());
    FakeScreenSaver screenSaver;
    FakePortal fakePortal;
    const QStringList& received = portal ? fakePortal.calls : screenSaver.calls;
    const QString service =
        portal ? QStringLiteral("org.freedesktop.portal.Desktop") : QStringLiteral("org.freedesktop.ScreenSaver");
    if (portal) {
      QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &fakePortal,
                                       QDBusConnection::ExportAllSlots));
      QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/t1"),
                                       &fakePortal.request, QDBusConnection::ExportAllSlots));
    } else {
      QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                                       QDBusConnection::ExportAllSlots));
    }
    QVERIFY(serverBus.registerService(service));
    auto inhibitor = std::make_unique<ScreenSaverInhibitor>(connect(QStringLiteral("client")));
    for (const QString& step : steps) {
      if (step == QLatin1StringView("hold"))
        inhibitor->hold(QStringLiteral("In a meeting"));
      else if (step == QLatin1StringView("release"))
        inhibitor->release();
      else if (step == QLatin1StringView("drop"))
        inhibitor.reset();
      else
        QTRY_VERIFY2(received.size() >= step.section(' ', 1).toInt(), qPrintable(received.join('\n')));
    }
    // Nothing more comes.
    QTest::qWait(100);
    QCOMPARE(received, calls);
    serverBus.unregisterService(service);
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
