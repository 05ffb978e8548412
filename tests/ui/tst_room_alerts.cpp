// What a user who may not be looking is told of a meeting: each row plays a script of events on a joined meeting and
// compares what was heard and shown.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app_settings.h"
#include "fake_device_catalog.h"
#include "meeting_fixture.h"
#include "preference_store.h"
#include "room_alerts.h"

using namespace zelvaro;
using namespace zelvaro::test;

namespace {

// Records what it is asked to show, in the order asked, into the test's log.
class FakeNotifier : public DesktopNotifier {
 public:
  // The log is held by reference, so the test's told list must outlive the notifier.
  explicit FakeNotifier(QStringList& log) : log_(log) {}
  void show(const QString& title, const QString& body) override { log_ << "notify " + title + ": " + body; }
  void withdraw() override { log_ << "withdraw"; }
  // Acts as the user clicking the shown notification; the script's click event uses it.
  void open() { notifyOpened(); }

 private:
  QStringList& log_;
};

// Declared ahead so LoggingCatalog can use it before its definition.
QString soundName(media::Sound sound);

// Logs the sounds it plays, in the same log.
class LoggingCatalog : public FakeDeviceCatalog {
 public:
  explicit LoggingCatalog(QStringList& log) : log_(log) {}
  // Writes to the same list as FakeNotifier, so the order of sounds and notifications is compared
  // as one sequence.
  void playSound(media::Sound sound) override { log_ << "sound " + soundName(sound); }

 private:
  QStringList& log_;
};

QString soundName(media::Sound sound) {
  switch (sound) {
    case media::Sound::Joined:
      return "joined";
    case media::Sound::Left:
      return "left";
    case media::Sound::Message:
      return "message";
    case media::Sound::Test:
      break;
  }
  // Sound::Test breaks out of the switch and reaches this shared return, so it is logged as
  // "test".
  return "test";
}

}  // namespace

class TestRoomAlerts : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    // The old store is released before the directory holding its file is replaced.
    store.reset();
    dir = std::make_unique<QTemporaryDir>();
    store = std::make_unique<PreferenceStore>(dir->filePath(QStringLiteral("settings.json")));
    AppSettings::install(Settings(*store));
  }

  void script_data() {
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("told");
    // Events: "join <id>", "leave <id>", "chat <text>", "open"/"close" (the chat panel), "away"/"back" (the window),
    // "wait <ms>", "sounds off", "notifications off", "click" (the notification), "close room".
    QTest::newRow("someone joins, then leaves")
        << QStringList{"join p2", "wait 2000", "leave p2"} << QStringList{"sound joined", "sound left"};
    // p1 is present from the fixture's script before start, so joining again plays nothing.
    QTest::newRow("a known person's second join is no arrival") << QStringList{"join p1"} << QStringList{};
    QTest::newRow("an unknown person's leaving is nobody's") << QStringList{"leave p9"} << QStringList{};
    // Traced: the joins at 0 and 500 ms give one sound, the leave at 1000 ms is silent, and the
    // join at 2500 ms is heard again.
    QTest::newRow("a crowd is one sound, later ones are heard again")
        << QStringList{"join p2", "wait 500", "join p3", "wait 500", "leave p2", "wait 1500", "join p4"}
        << QStringList{"sound joined", "sound joined"};
    QTest::newRow("a message while the chat is closed is heard")
        << QStringList{"chat hi"} << QStringList{"sound message"};
    QTest::newRow("a message in the open chat is seen, not heard") << QStringList{"open", "chat hi"} << QStringList{};
    // With the window inactive, an open chat still counts as unseen; each message sounds and
    // notifies with its text as written, the first back withdraws, and the second adds nothing.
    QTest::newRow("in the background: heard and shown, withdrawn when back")
        << QStringList{"open", "away", "chat hi", "wait 2000", "chat <b>there</b>", "back", "back"}
        << QStringList{"sound message", "notify Bob in Weekly sync: hi", "sound message",
                       "notify Bob in Weekly sync: <b>there</b>", "withdraw"};
    // With sounds off, only the notification sent while away remains.
    QTest::newRow("sounds off") << QStringList{"sounds off", "join p2", "chat hi", "away", "chat again"}
                                << QStringList{"notify Bob in Weekly sync: again"};
    QTest::newRow("notifications off") << QStringList{"notifications off", "away", "chat hi"}
                                       << QStringList{"sound message"};
    QTest::newRow("the notification opens the chat")
        << QStringList{"away", "chat hi", "click"}
        << QStringList{"sound message", "notify Bob in Weekly sync: hi", "chat wanted"};
    // Destroying RoomAlerts withdraws its notification, and a click afterwards emits nothing.
    QTest::newRow("a notification goes with its room")
        << QStringList{"away", "chat hi", "close room", "click"}
        << QStringList{"sound message", "notify Bob in Weekly sync: hi", "withdraw"};
  }
  void script() {
    QFETCH(QStringList, events);
    MeetingFixture f;
    // Bob as p1 is present before start, which is why chat from p1 is told as Bob's and his join
    // is no arrival.
    f.script.peers = {MediaServerScript::peer("p1", "Bob", {})};
    run(f.meeting->start());
    QStringList told;
    auto sounds = std::make_shared<LoggingCatalog>(told);
    auto notifier = std::make_shared<FakeNotifier>(told);
    // Focus and the clock are the test's own variables, so away and wait change what RoomAlerts
    // sees without real time passing.
    bool active = true;
    auto now = std::chrono::steady_clock::time_point();
    auto alerts =
        std::make_unique<RoomAlerts>(*f.meeting, RoomAlerts::Outputs{.sounds = sounds,
                                                                     .notifier = notifier,
                                                                     .windowActive = [&active] { return active; },
                                                                     .now = [&now] { return now; }});
    connect(alerts.get(), &RoomAlerts::messageOpened, [&told] { told << "chat wanted"; });
    for (const QString& event : events) {
      // Everything after the first space: "p2" for "join p2", "hi" for "chat hi".
      const QString argument = event.section(' ', 1);
      if (event.startsWith("join "))
        f.inspect().notify("peerJoined", QJsonObject{{"id", argument}, {"name", "Cy"}, {"producers", QJsonArray{}}});
      else if (event.startsWith("leave "))
        f.inspect().notify("peerLeft", QJsonObject{{"peerId", argument}});
      else if (event.startsWith("chat "))
        f.inspect().notify(
            "chat",
            QJsonObject{{"id", event}, {"peerId", "p1"}, {"name", "Bob"}, {"text", argument}, {"at", 1700000000000.0}});
      else if (event == "open" || event == "close")
        f.meeting->setChatOpen(event == "open");
      else if (event == "away" || event == "back") {
        // Only coming back is reported to RoomAlerts; going away is seen through windowActive
        // alone.
        active = event == "back";
        if (active)
          alerts->windowActivated();
      } else if (event.startsWith("wait "))
        now += std::chrono::milliseconds(argument.toInt());
      else if (event == "sounds off")
        AppSettings::instance()->setSounds(false);
      else if (event == "notifications off")
        AppSettings::instance()->setMessageNotifications(false);
      else if (event == "click")
        notifier->open();
      else if (event == "close room")
        alerts.reset();
      else
        QFAIL(qPrintable("unknown event " + event));
    }
    // Compares the whole log, in order, against the row's told column.
    QTEST(told, "told");
  }

 private:
  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<PreferenceStore> store;
};

QTEST_MAIN(TestRoomAlerts)
#include "tst_room_alerts.moc"
