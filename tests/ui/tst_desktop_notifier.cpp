// Desktop notifications as a freedesktop notification server receives them, on a private session bus: what is sent
// for a message, that a server reading markup gets the user's text as text, that a message replaces the one before,
// that withdrawing closes it, and that only opening the one shown counts.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include "freedesktop_notifier.h"
#include "private_session_bus.h"

using namespace zelvaro;

namespace {

// The server side of org.freedesktop.Notifications: records the calls and answers with increasing ids.
class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QStringList capabilities;
  QStringList calls;  // "notify <replaces> <summary> | <body>", "close <id>"
  QVariantMap lastHints;
  QStringList lastActions;
  uint nextId = 7;

 public Q_SLOTS:
  QStringList GetCapabilities() { return capabilities; }
  uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int timeout) {
    calls << QStringLiteral("notify %1 %2 | %3").arg(replacesId).arg(summary, body);
    lastActions = actions;
    lastHints = hints;
    Q_UNUSED(appName);
    Q_UNUSED(icon);
    Q_UNUSED(timeout);
    return replacesId ? replacesId : nextId++;
  }
  void CloseNotification(uint id) { calls << QStringLiteral("close %1").arg(id); }
};

}  // namespace

class TestDesktopNotifier : public QObject {
  Q_OBJECT

  zelvaro::test::PrivateSessionBus bus_;

  void emitSignal(QDBusConnection& bus, const QString& name, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                      QStringLiteral("org.freedesktop.Notifications"), name);
    message.setArguments(arguments);
    QVERIFY(bus.send(message));
  }

 private Q_SLOTS:
  void initTestCase() { QVERIFY2(bus_.start(), "dbus-daemon is needed (scripts/bootstrap installs it)"); }

  void cleanupTestCase() { bus_.stop(); }

  void script_data() {
    QTest::addColumn<bool>("markup");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("opened");
    // Steps: "show <title>|<body>", "withdraw", "wait <n>" (until the server has had n calls), "invoke <id>
    // <action>", "closed <id>" (the server closed it).
    QTest::newRow("a message, as text for a server that reads markup")
        << true << QStringList{"show Bob in Retro|<b>fish</b> & \"chips\"", "wait 1"}
        << QStringList{"notify 0 Bob in Retro | &lt;b&gt;fish&lt;/b&gt; &amp; &quot;chips&quot;"} << 0;
    QTest::newRow("as it is for a server that shows plain text")
        << false << QStringList{"show Bob|<b>fish</b> & chips", "wait 1"}
        << QStringList{"notify 0 Bob | <b>fish</b> & chips"} << 0;
    QTest::newRow("the next message replaces the one up")
        << false << QStringList{"show Bob|one", "wait 1", "show Ann|two", "wait 2"}
        << QStringList{"notify 0 Bob | one", "notify 7 Ann | two"} << 0;
    QTest::newRow("messages while one is on its way: the newest follows it")
        << false << QStringList{"show Bob|one", "show Bob|two", "show Bob|three", "wait 2"}
        << QStringList{"notify 0 Bob | one", "notify 7 Bob | three"} << 0;
    QTest::newRow("withdrawn") << false << QStringList{"show Bob|one", "wait 1", "withdraw", "wait 2"}
                               << QStringList{"notify 0 Bob | one", "close 7"} << 0;
    QTest::newRow("withdrawn before it was sent")
        << false << QStringList{"show Bob|one", "withdraw"} << QStringList{} << 0;
    QTest::newRow("withdrawn while on its way: closed when it comes up")
        << false << QStringList{"show Bob|one", "wait 1", "show Bob|two", "withdraw", "wait 3"}
        << QStringList{"notify 0 Bob | one", "notify 7 Bob | two", "close 7"} << 0;
    QTest::newRow("closed by the server: the next is a new one")
        << false << QStringList{"show Bob|one", "wait 1", "closed 7", "show Bob|two", "wait 2"}
        << QStringList{"notify 0 Bob | one", "notify 0 Bob | two"} << 0;
    QTest::newRow("opening the one shown; another's or another action is not it")
        << false << QStringList{"show Bob|one", "wait 1", "invoke 3 default", "invoke 7 reply", "invoke 7 default"}
        << QStringList{"notify 0 Bob | one"} << 1;
  }
  void script() {
    QFETCH(bool, markup);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, calls);
    QFETCH(int, opened);
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    QDBusConnection serverBus = QDBusConnection::connectToBus(bus_.address(), "server " + row);
    QDBusConnection clientBus = QDBusConnection::connectToBus(bus_.address(), "client " + row);
    QVERIFY(serverBus.isConnected() && clientBus.isConnected());
    FakeNotificationServer server;
    server.capabilities = markup ? QStringList{"body", "body-markup", "actions"} : QStringList{"body", "actions"};
    QVERIFY(serverBus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
    QVERIFY(serverBus.registerService("org.freedesktop.Notifications"));
    int opens = 0;
    {
      FreedesktopNotifier notifier(clientBus);
      notifier.onOpened([&opens] { ++opens; });
      // Signal subscriptions reach the bus asynchronously: a round trip makes sure they are in place.
      QVERIFY(clientBus
                  .call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", "GetId"))
                  .type() == QDBusMessage::ReplyMessage);
      for (const QString& step : steps) {
        const QString argument = step.section(' ', 1);
        if (step.startsWith("show ")) {
          notifier.show(argument.section('|', 0, 0), argument.section('|', 1));
        } else if (step == "withdraw") {
          notifier.withdraw();
        } else if (step.startsWith("wait ")) {
          QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), argument.toInt(), 5000);
        } else if (step.startsWith("invoke ")) {
          emitSignal(serverBus, "ActionInvoked", {argument.section(' ', 0, 0).toUInt(), argument.section(' ', 1)});
        } else if (step.startsWith("closed ")) {
          emitSignal(serverBus, "NotificationClosed", {argument.toUInt(), 2u});
          // Signals come on their own way: give this one time to arrive before the next step.
          QTest::qWait(100);
        } else {
          QFAIL(qPrintable("unknown step " + step));
        }
      }
      // Let signals and late calls arrive.
      QTest::qWait(200);
      QCOMPARE(server.calls, calls);
      QCOMPARE(opens, opened);
      if (!calls.isEmpty()) {
        QCOMPARE(server.lastActions, (QStringList{"default", "Open"}));
        QCOMPARE(server.lastHints.value("category").toString(), QStringLiteral("im.received"));
      }
    }
    serverBus.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus("server " + row);
    QDBusConnection::disconnectFromBus("client " + row);
  }
};

QTEST_MAIN(TestDesktopNotifier)
#include "tst_desktop_notifier.moc"
