/*
 * Qt Test cases for the Meeting model, each built on a MeetingFixture that counts every changed
 * announcement in f.changes and records pass fetches in f.passTimes. Most cases never start the
 * meeting. They set internal fields through inspect() and then read the public accessors, the
 * changed count, or the meta-object. They cover the mic and camera flags derived at construction,
 * the exact host check, the chat panel and unread count, how dispose and leave end the visit,
 * banner timers that clear only their own text, and strict parsing of chat records. Data-driven
 * cases pair a _data slot that fills rows with a slot that reads them through QFETCH and QTEST.
 */
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "chat_message.h"
#include "meeting_fixture.h"

using namespace zelvaro;
using namespace zelvaro::test;

// Qt Test runs each private slot as one test, running a slot's _data companion first and the slot
// once per row.
class TestMeetingModel : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A flag is on only when it is wanted and the stream holds a track of its kind. In the second
  // row the mic is wanted but there is no audio track, so micOn is false while camOn stays true.
  // With no stream at all, both flags are off whatever is wanted.
  void flagsNeedATrackOfTheirKind_data() {
    QTest::addColumn<bool>("hasStream");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("micWanted");
    QTest::addColumn<bool>("camWanted");
    QTest::addColumn<bool>("micOn");
    QTest::addColumn<bool>("camOn");
    QTest::newRow("both tracks, both wanted") << true << true << true << true << true << true << true;
    QTest::newRow("mic wanted, no audio track") << true << false << true << true << true << false << true;
    QTest::newRow("cam wanted, no video track") << true << true << false << true << true << true << false;
    QTest::newRow("tracks present, nothing wanted") << true << true << true << false << false << false << false;
    QTest::newRow("no stream at all") << false << false << false << true << true << false << false;
  }
  void flagsNeedATrackOfTheirKind() {
    QFETCH(bool, hasStream);
    QFETCH(bool, audio);
    QFETCH(bool, video);
    QFETCH(bool, micWanted);
    QFETCH(bool, camWanted);
    // A null stream stands for no capture at all. The fixture's mic and camera wishes are passed
    // separately from the tracks.
    MeetingFixture f(hasStream ? captureStream(audio, video) : nullptr, micWanted, camWanted);
    QTEST(f.meeting->micOn(), "micOn");
    QTEST(f.meeting->camOn(), "camOn");
    // Before start() the status is Connecting and the role reads participant.
    QCOMPARE(f.meeting->status(), MeetingStatus::Connecting);
    QCOMPARE(f.meeting->role(), QStringLiteral("participant"));
    QVERIFY(f.passTimes.isEmpty());  // construction sends nothing
  }

  // The comparison is exact: an empty role and the capitalised "Host" both give false, and only
  // the lowercase text gives true.
  void isHostOnlyForExactlyHost_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("isHost");
    QTest::newRow("participant") << "participant" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("other case") << "Host" << false;
    QTest::newRow("host") << "host" << true;
  }
  void isHostOnlyForExactlyHost() {
    MeetingFixture f;
    // This is checked before setRole, so the role the fixture starts with is shown not to count as
    // host.
    QVERIFY(!f.meeting->isHost());  // before the join
    QFETCH(QString, role);
    f.inspect().setRole(role);
    QTEST(f.meeting->isHost(), "isHost");
  }

  // Setting unread through inspect() announces nothing, so the single change counted is the panel
  // opening. Closing the panel keeps a count of 2 set while it was open and adds no announcement.
  void openingTheChatClearsUnreadAndAnnouncesOnce() {
    MeetingFixture f;
    f.inspect().setUnread(3);
    f.meeting->setChatOpen(true);
    QCOMPARE(f.meeting->unread(), 0);
    QCOMPARE(f.changes, 1);
    f.inspect().setUnread(2);
    f.meeting->setChatOpen(false);
    QCOMPARE(f.meeting->unread(), 2);
    QVERIFY(!f.meeting->chatOpen());
    QCOMPARE(f.changes, 1);
  }

  void disposeEndsTheVisitAndSilencesLateTimers() {
    MeetingFixture f;
    // The track list is copied before dispose so each track can still be checked as stopped
    // afterwards.
    const auto tracks = f.localStream->tracks();
    f.inspect().flash(QStringLiteral("Bob joined"));
    QCOMPARE(f.changes, 1);
    f.meeting->dispose();
    QCOMPARE(f.changes, 2);  // the end is announced once, before the listeners go
    QCOMPARE(f.meeting->status(), MeetingStatus::Ended);
    QCOMPARE(f.meeting->endReason(), QStringLiteral("You left the meeting"));
    for (const auto& track : tracks)
      QVERIFY(track->stopped());
    // QTRY_VERIFY polls up to its default timeout, so the short banner lifetime from the fixture's
    // timings must run out inside it.
    QTRY_VERIFY(!f.meeting->flash().has_value());  // the banner timer still clears the field...
    QCOMPARE(f.changes, 2);                        // ...but tells nobody
    // Once disposed, even a real state change through setChatOpen reaches no listener.
    f.meeting->setChatOpen(true);
    QCOMPARE(f.changes, 2);
  }

  // The second leave finds the meeting already ending and announces nothing more. The leaving flag
  // stays set from the first call.
  void leavingTwiceKeepsTheFirstEnd() {
    MeetingFixture f;
    f.meeting->leave();
    f.meeting->leave();
    QCOMPARE(f.changes, 1);
    QVERIFY(f.inspect().leaving());
  }

  // With a banner lifetime L, the first text is set at 0 and the second at L/2. The first timer
  // fires at L, sees other text and leaves it. The second timer clears at about 1.5L, which is at
  // least L/2 + 0.95L. The 95% margin allows for coarse timers that fire a little early. The three
  // changes are two flashes and one clear.
  void bannerClearsOnlyItsOwnText() {
    MeetingFixture f;
    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> clearedAt;
    // clearedAt is overwritten on every announcement with no banner, but the wait below stops at
    // the first one.
    QObject::connect(f.meeting.get(), &Meeting::changed, [&] {
      if (!f.meeting->flash())
        clearedAt = clock.elapsed();
    });
    const qint64 lifetime = fastTimings().flash.count();
    f.inspect().flash(QStringLiteral("first"));
    QTest::qWait(lifetime / 2);
    const qint64 secondAt = clock.elapsed();
    f.inspect().flash(QStringLiteral("second"));
    QTRY_VERIFY(clearedAt.has_value());
    // The first text's timer found another text and left it; only the second one's own timer cleared it.
    QVERIFY(*clearedAt >= secondAt + lifetime * 95 / 100);
    QCOMPARE(f.changes, 3);
  }

  // Fields are read by name through QObject::property, as a QML binding would read them. micOn is
  // true because the stream has an audio track and the fixture wants the mic by default.
  // setProperty returns true only for a writable property, and writing chatOpen announces once
  // like the setter. Person is a gadget, so its fields are read with readOnGadget on a plain
  // value, and a default Person reads its role as participant.
  void fieldsAreReadableThroughTheMetaObject() {
    MeetingFixture f(captureStream(true, false));
    QCOMPARE(f.meeting->property("status").value<MeetingStatus>(), MeetingStatus::Connecting);
    QCOMPARE(f.meeting->property("micOn").toBool(), true);
    QCOMPARE(f.meeting->property("endReason").toString(), QString());
    QVERIFY(f.meeting->property("people").value<QList<Person>>().isEmpty());
    QVERIFY(f.meeting->setProperty("chatOpen", true));
    QCOMPARE(f.changes, 1);
    Person person;
    person.name = QStringLiteral("Bob");
    const QMetaObject& gadget = Person::staticMetaObject;
    QCOMPARE(gadget.property(gadget.indexOfProperty("name")).readOnGadget(&person).toString(), QStringLiteral("Bob"));
    QCOMPARE(gadget.property(gadget.indexOfProperty("role")).readOnGadget(&person).toString(),
             QStringLiteral("participant"));
  }

  // One complete record is accepted. For each of the five keys there is a row without that key and
  // a row where the key has the wrong type: "at" becomes a numeric string and every other key
  // becomes the number 7. A fractional "at" is also rejected, so only whole millisecond counts
  // pass.
  void chatRecordsAreReadStrictly_data() {
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<bool>("accepted");
    const QJsonObject good{{"id", "m1"}, {"peerId", "p1"}, {"name", "Bob"}, {"text", "hi"}, {"at", 1700000000123.0}};
    QTest::newRow("complete") << good << true;
    for (const char* key : {"id", "peerId", "name", "text", "at"}) {
      QJsonObject missing = good;
      missing.remove(QLatin1StringView(key));
      QTest::addRow("without %s", key) << missing << false;
      QJsonObject mistyped = good;
      mistyped.insert(QLatin1StringView(key),
                      QLatin1StringView(key) == QLatin1StringView("at") ? QJsonValue("1700000000123") : QJsonValue(7));
      QTest::addRow("%s of another type", key) << mistyped << false;
    }
    QJsonObject fraction = good;
    fraction.insert(QStringLiteral("at"), 17.5);
    QTest::newRow("at not whole") << fraction << false;
  }
  void chatRecordsAreReadStrictly() {
    QFETCH(QJsonObject, record);
    // fromJson returns an empty optional for any rejected record, and the remaining field checks
    // run only on accepted rows.
    const std::optional<ChatMessage> message = ChatMessage::fromJson(record);
    QTEST(message.has_value(), "accepted");
    if (!message)
      return;
    QCOMPARE(message->peerId, QStringLiteral("p1"));
    QCOMPARE(message->name, QStringLiteral("Bob"));
    QCOMPARE(message->text, QStringLiteral("hi"));
    // The millisecond count survives exactly, and the time is given in local time.
    QCOMPARE(message->at.toMSecsSinceEpoch(), 1700000000123);
    QCOMPARE(message->at.timeSpec(), Qt::LocalTime);
  }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. The moc include is needed because a
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestMeetingModel)
#include "tst_meeting_model.moc"
