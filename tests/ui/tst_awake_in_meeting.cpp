// The display kept on for exactly the time of a meeting, as the room sees it: held once joined, still held while
// reconnecting, released when the meeting ends or the room closes, never held for a meeting that failed to start.
#include <QTest>

#include "meeting_fixture.h"
#include "room_controller.h"
#include "screen_services.h"

using namespace zelvaro;
using namespace zelvaro::test;

namespace {

// Records the holds and releases it is asked for.
class FakeDisplayAwake : public DisplayAwake {
 public:
  void hold(const QString& reason) override { calls << QStringLiteral("hold ") + reason; }
  void release() override { calls << QStringLiteral("release"); }

  QStringList calls;
};

}  // namespace

class TestAwakeInMeeting : public QObject {
  Q_OBJECT

  std::shared_ptr<FakeDisplayAwake> display;

 private Q_SLOTS:
  void init() {
    display = std::make_shared<FakeDisplayAwake>();
    ScreenServices::current().displayAwake = [this] { return display; };
  }
  void cleanup() { ScreenServices::current().displayAwake = nullptr; }

  void heldWhileJoined_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("the user leaves") << "leave";
    QTest::newRow("the room closes") << "close";
    QTest::newRow("the host ends it") << "ended by host";
  }
  void heldWhileJoined() {
    QFETCH(QString, end);
    MeetingFixture f;
    auto room = std::make_unique<RoomController>();
    room->setMeeting(f.meeting.get());
    QCOMPARE(display->calls, QStringList());
    run(f.meeting->start());
    QCOMPARE(display->calls, QStringList{"hold In a meeting"});
    // A dropped connection is not the meeting's end: the display stays on while it comes back.
    f.connection(0)->drop();
    QTRY_COMPARE(f.meeting->status(), Meeting::Status::Reconnecting);
    QTRY_COMPARE(f.meeting->status(), Meeting::Status::Joined);
    QCOMPARE(display->calls, QStringList{"hold In a meeting"});
    if (end == QLatin1StringView("leave"))
      f.meeting->leave();
    else if (end == QLatin1StringView("close"))
      room.reset();
    else
      f.connection(1)->closeWith(4001, QStringLiteral("meeting ended"));
    QTRY_COMPARE(display->calls, (QStringList{"hold In a meeting", "release"}));
    room.reset();
    QCOMPARE(display->calls, (QStringList{"hold In a meeting", "release"}));
  }

  void neverHeldForAMeetingThatFailedToStart() {
    MeetingFixture f;
    f.failPasses = 100;
    RoomController room;
    room.setMeeting(f.meeting.get());
    room.start();
    QTRY_VERIFY(!room.error().isEmpty());
    QCOMPARE(display->calls, QStringList());
  }
};

QTEST_MAIN(TestAwakeInMeeting)
#include "tst_awake_in_meeting.moc"
