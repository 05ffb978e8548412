/*
 * Drives a Meeting through a MeetingFixture that talks to a fake media server, and checks what
 * each user action does to the model, which requests go out and which banner shows. Requests are
 * read back from the fixture's recorded methods and the connections' received lists, and answers
 * are shaped through f.script: failing and silent methods, an intercept hook, and peers. Almost
 * every test first runs start() to join before it acts. breakConnection leaves the meeting in
 * Reconnecting with no channel. Tests that time things use measurableTimings and QElapsedTimer and
 * allow timers to fire up to 5 % early.
 */
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>

#include "meeting_fixture.h"

using namespace zelvaro;
using namespace zelvaro::test;

namespace {

// Banners and reactions that last long enough to measure on a busy machine.
Timings measurableTimings() {
  // Starts from the fast test timings and only makes the banner and reaction lifetimes long enough
  // for elapsed-time checks.
  Timings timings = fastTimings();
  timings.flash = std::chrono::milliseconds(600);
  timings.reactionLifetime = std::chrono::milliseconds(500);
  return timings;
}

QJsonObject lastData(const MeetingFixture& f, const QString& method) {
  // Searches the newest server connection's requests from the newest back and returns the data of
  // the latest request with that method. It returns an empty object when none was sent, which
  // sendChat uses to check that nothing went out.
  const QList<QJsonObject>& received = f.server.last()->received();
  for (auto request = received.crbegin(); request != received.crend(); ++request)
    if (request->value("method").toString() == method)
      return request->value("data").toObject();
  return {};
}

// Keeps the meeting reconnecting without a channel: the channel drops and the first attempt's pass fetch never ends.
void breakConnection(MeetingFixture& f) {
  f.passGate = OneShot<bool>::create();
  f.connection(0)->drop();
  QTRY_COMPARE(f.meeting->status(), MeetingStatus::Reconnecting);
  // Two pass fetches: the one made to join and the one the reconnection attempt is still waiting
  // on.
  QTRY_COMPARE(f.passTimes.size(), 2);
}

}  // namespace

class TestMeetingActions : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void togglingTwiceWithinOneReply_data() {
    QTest::addColumn<QString>("source");
    QTest::newRow("microphone") << "mic";
    QTest::newRow("camera") << "cam";
  }
  // The first toggle is held as an unrun task, so the second one starts while the first request is
  // still unanswered.
  void togglingTwiceWithinOneReply() {
    QFETCH(QString, source);
    MeetingFixture f;
    run(f.meeting->start());
    const auto flag = [&] { return source == QLatin1StringView("mic") ? f.meeting->micOn() : f.meeting->camOn(); };
    const auto toggle = [&] {
      return source == QLatin1StringView("mic") ? f.meeting->toggleMic() : f.meeting->toggleCam();
    };
    const int changes = f.changes;
    QCoro::Task<> first = toggle();
    // The model changed and announced before any reply could come.
    QVERIFY(!flag());
    QCOMPARE(f.changes, changes + 1);
    const sfu::ProducerPtr producer = f.inspect().producer(source);
    QVERIFY(!producer->track()->enabled());
    QVERIFY(!producer->track()->stopped());
    QCoro::Task<> second = toggle();
    run(std::move(first));
    run(std::move(second));
    QVERIFY(flag());
    QCOMPARE(f.changes, changes + 2);
    // The pause and the resume must reach the server in the order the toggles were made, so the
    // producer ends up unpaused, matching the flag.
    QCOMPARE(f.methods().mid(f.methods().size() - 2), (QStringList{"pauseProducer", "resumeProducer"}));
    QCOMPARE(lastData(f, "resumeProducer"), (QJsonObject{{"producerId", "p-" + source}}));
    QVERIFY(!producer->paused());
    QVERIFY(producer->track()->enabled());
    QVERIFY(!producer->track()->stopped());
  }

  void togglingWithoutAProducer_data() {
    QTest::addColumn<bool>("reconnecting");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("banner");
    QTest::newRow("no capture: microphone") << false << "mic"
                                            << "No microphone found";
    QTest::newRow("no capture: camera") << false << "cam"
                                        << "No camera found";
    QTest::newRow("reconnecting: microphone") << true << "mic"
                                              << "No microphone found";
    QTest::newRow("reconnecting: camera") << true << "cam"
                                          << "No camera found";
  }
  void togglingWithoutAProducer() {
    QFETCH(bool, reconnecting);
    QFETCH(QString, source);
    // A null stream means nothing was captured. The reconnecting rows capture both sources, so
    // there the missing producer comes from the lost channel.
    MeetingFixture f(reconnecting ? captureStream(true, true) : nullptr);
    run(f.meeting->start());
    if (reconnecting)
      breakConnection(f);
    const bool micOn = f.meeting->micOn();
    const bool camOn = f.meeting->camOn();
    const qsizetype sent = f.methods().size();
    // Both cases show the same "No … found" banner, leave both flags alone and send nothing.
    run(source == QLatin1StringView("mic") ? f.meeting->toggleMic() : f.meeting->toggleCam());
    QTEST(f.meeting->flash().value_or("none"), "banner");
    QCOMPARE(f.meeting->micOn(), micOn);
    QCOMPARE(f.meeting->camOn(), camOn);
    QCOMPARE(f.methods().size(), sent);
  }

  void notifyOnlyRequestsIgnoreTheirFailure_data() {
    QTest::addColumn<bool>("refused");
    QTest::newRow("answered") << false;
    QTest::newRow("refused") << true;
  }
  void notifyOnlyRequestsIgnoreTheirFailure() {
    QFETCH(bool, refused);
    MeetingFixture f(captureStream(true, true), true, true, measurableTimings());
    run(f.meeting->start());
    // Refuses every request the actions below send, to show that none of them waits on or undoes
    // anything because of a refusal.
    if (refused)
      f.script.failing << "setHand"
                       << "reaction"
                       << "pauseProducer";
    run(f.meeting->toggleHand());
    QVERIFY(f.meeting->handRaised());
    QCOMPARE(lastData(f, "setHand"), (QJsonObject{{"raised", true}}));
    run(f.meeting->react("👏"));
    QCOMPARE(f.meeting->reactions().value(0).name, QStringLiteral("You"));
    QCOMPARE(f.meeting->reactions().value(0).emoji, QStringLiteral("👏"));
    QCOMPARE(lastData(f, "reaction"), (QJsonObject{{"emoji", "👏"}}));
    run(f.meeting->toggleMic());
    QVERIFY(!f.meeting->micOn());
    QVERIFY(f.inspect().producer("mic")->paused());
    // Even a refused pauseProducer shows no banner and keeps the mic off and its producer paused.
    QVERIFY(!f.meeting->flash().has_value());
    run(f.meeting->toggleHand());
    QVERIFY(!f.meeting->handRaised());
    QCOMPARE(lastData(f, "setHand"), (QJsonObject{{"raised", false}}));
  }

  void actionsWithoutAChannelChangeOnlyTheModel() {
    MeetingFixture f;
    run(f.meeting->start());
    breakConnection(f);
    const qsizetype sent = f.connection(0)->received().size();
    // Without a channel, the hand and the reaction still change the model locally, while chat and
    // muting another person are dropped.
    run(f.meeting->toggleHand());
    run(f.meeting->react("👍"));
    run(f.meeting->sendChat("hello"));
    run(f.meeting->muteOther("p1"));
    QVERIFY(f.meeting->handRaised());
    QCOMPARE(f.meeting->reactions().size(), 1);
    QVERIFY(f.meeting->messages().isEmpty());
    QVERIFY(!f.meeting->flash().has_value());  // chat and host actions do nothing at all
    // Nothing is sent, nothing reconnects on its own: the loop's one attempt still waits for its pass.
    QTest::qWait(50);
    QCOMPARE(f.connection(0)->received().size(), sent);
    QCOMPARE(f.server.connections.size(), 1);
    QCOMPARE(f.passTimes.size(), 2);
  }

  void eachReactionLeavesAfterItsOwnLifetime() {
    MeetingFixture f(nullptr, true, true, measurableTimings());
    const qint64 lifetime = measurableTimings().reactionLifetime.count();
    QElapsedTimer clock;
    clock.start();
    QMap<int, qint64> goneAt;
    QList<int> present;
    // Compares the reaction ids on each change with those seen before and records when each id
    // disappears.
    QObject::connect(f.meeting.get(), &Meeting::changed, [&] {
      QList<int> now;
      for (const Reaction& reaction : f.meeting->reactions())
        now << reaction.id;
      for (int id : present)
        if (!now.contains(id))
          goneAt[id] = clock.elapsed();
      present = now;
    });
    run(f.meeting->react("👍"));
    // The server's reaction arrives a quarter lifetime after the own one, so the two expiries are
    // clearly apart.
    QTest::qWait(lifetime / 4);
    const qint64 secondAt = clock.elapsed();
    f.inspect().notify("reaction", QJsonObject{{"peerId", "p9"}, {"emoji", "🎉"}});
    // Ids count up from 1 in order of arrival. A remote reaction from p9 is expected to be shown
    // as "Someone".
    QCOMPARE(present, (QList<int>{1, 2}));
    QCOMPARE(f.meeting->reactions().value(1).name, QStringLiteral("Someone"));
    QTRY_COMPARE(goneAt.size(), 1);
    QVERIFY(goneAt.contains(1));
    // Allows timers to fire 5 % early: with 500 ms, the first reaction must last at least 475 ms.
    QVERIFY(goneAt[1] >= lifetime * 95 / 100);
    QTRY_COMPARE(goneAt.size(), 2);
    // The second reaction's lifetime runs from its own arrival, not from the first one's.
    QVERIFY(goneAt[2] >= secondAt + lifetime * 95 / 100);
  }

  void reactionsBeyondTheCapPushOutTheOldest_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("kept");
    QTest::newRow("at the cap") << 3 << QList<int>{1, 2, 3};
    QTest::newRow("over the cap") << 5 << QList<int>{3, 4, 5};
  }
  void reactionsBeyondTheCapPushOutTheOldest() {
    QFETCH(int, count);
    Timings timings = measurableTimings();
    // Cap of 3. With 5 reactions, 1 and 2 are pushed out as 4 and 5 arrive, leaving 3, 4, 5.
    timings.reactionsKept = 3;
    MeetingFixture f(nullptr, true, true, timings);
    const qint64 lifetime = timings.reactionLifetime.count();
    QElapsedTimer clock;
    clock.start();
    QMap<int, qint64> goneAt;
    QList<int> present;
    QObject::connect(f.meeting.get(), &Meeting::changed, [&] {
      QList<int> now;
      for (const Reaction& reaction : f.meeting->reactions())
        now << reaction.id;
      for (int id : present)
        if (!now.contains(id))
          goneAt[id] = clock.elapsed();
      present = now;
    });
    run(f.meeting->react("👍"));
    QTest::qWait(lifetime / 2);
    const qint64 laterAt = clock.elapsed();
    for (int i = 1; i < count; ++i)
      f.inspect().notify("reaction", QJsonObject{{"peerId", "p9"}, {"emoji", "🎉"}});
    QFETCH(QList<int>, kept);
    QCOMPARE(present, kept);
    // The first one's end comes while the later ones still have half their lifetime: each stays until its own end.
    QTRY_VERIFY(present.isEmpty());
    // Every id, whether pushed out or expired, is recorded once in goneAt.
    QCOMPARE(goneAt.size(), count);
    for (int id : kept)
      QVERIFY2(goneAt.value(id) >= (id == 1 ? 0 : laterAt) + lifetime * 95 / 100, qPrintable(QString::number(id)));
  }

  void chatKeepsTheNewestAndUnreadWhatIsStillThere_data() {
    QTest::addColumn<QStringList>("events");  // "b…" Bob's message, "o…" the own one, "open"/"close" the chat
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<int>("unread");
    QTest::newRow("below the cap") << QStringList{"b1", "b2"} << QStringList{"b1", "b2"} << 2;
    QTest::newRow("at the cap") << QStringList{"b1", "b2", "b3"} << QStringList{"b1", "b2", "b3"} << 3;
    QTest::newRow("over the cap") << QStringList{"b1", "b2", "b3", "b4", "b5"} << QStringList{"b3", "b4", "b5"} << 3;
    // b1 and b2 are read while the chat is open. b3 and b4 come after it closes, so they are the
    // two unread, and the cap drops b1.
    QTest::newRow("read ones go first") << QStringList{"b1", "b2", "open", "close", "b3", "b4"}
                                        << QStringList{"b2", "b3", "b4"} << 2;
    // Unread messages that go count no more; the own message kept among them never counted.
    QTest::newRow("unread ones go too") << QStringList{"b1", "b2", "o3", "b4"} << QStringList{"b2", "o3", "b4"} << 2;
    // With the chat open, every message counts as read, so unread stays 0 however many are
    // dropped.
    QTest::newRow("far over the cap, chat open")
        << QStringList{"open", "b1", "b2", "o3", "b4", "b5", "b6"} << QStringList{"b4", "b5", "b6"} << 0;
  }
  void chatKeepsTheNewestAndUnreadWhatIsStillThere() {
    QFETCH(QStringList, events);
    Timings timings = fastTimings();
    timings.chatKept = 3;
    MeetingFixture f(nullptr, true, true, timings);
    // Answers a chat request with a stored record from Ann; any other method returns false and is
    // left to the rest of the script.
    f.script.intercept = [](FakeMediaConnection& connection, const QJsonObject& request) {
      if (request.value("method").toString() != QLatin1StringView("chat"))
        return false;
      connection.reply(request.value("id").toInt(),
                       QJsonObject{{"id", "m"},
                                   {"peerId", "me"},
                                   {"name", "Ann"},
                                   {"text", request.value("data").toObject().value("text")},
                                   {"at", 1700000000000.0}});
      return true;
    };
    run(f.meeting->start());
    const int changes = f.changes;
    int messages = 0;
    for (const QString& event : events) {
      if (event == QLatin1StringView("open") || event == QLatin1StringView("close")) {
        f.meeting->setChatOpen(event == QLatin1StringView("open"));
        continue;
      }
      ++messages;
      // A leading 'o' sends the event as the own message. Every other message arrives as Bob's
      // notification.
      if (event.startsWith('o'))
        run(f.meeting->sendChat(event));
      else
        f.inspect().notify(
            "chat",
            QJsonObject{{"id", event}, {"peerId", "p1"}, {"name", "Bob"}, {"text", event}, {"at", 1700000000000.0}});
    }
    QStringList kept;
    for (const ChatMessage& message : f.meeting->messages())
      kept << message.text;
    QTEST(kept, "kept");
    QTEST(f.meeting->unread(), "unread");
    QCOMPARE(f.meeting->messagesAdded(), messages);
    // Each message and each opening announces once and a closing none: "read ones go first"
    // expects 4 + 1 = 5 changes.
    QCOMPARE(f.changes - changes,
             messages + int(events.count(QStringLiteral("open"))));  // one announcement per message
  }

  void theSameBannerTwiceClearsAfterTheFirst() {
    MeetingFixture f(nullptr, true, true, measurableTimings());
    const qint64 lifetime = measurableTimings().flash.count();
    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> clearedAt;
    QObject::connect(f.meeting.get(), &Meeting::changed, [&] {
      // Keeps only the first moment the banner is empty, so a later clearing can't move the time.
      if (!f.meeting->flash() && !clearedAt)
        clearedAt = clock.elapsed();
    });
    f.inspect().flash("Bob joined");
    QTest::qWait(lifetime / 2);
    const qint64 secondAt = clock.elapsed();
    f.inspect().flash("Bob joined");
    QTRY_VERIFY(clearedAt.has_value());
    // The first timer finds its own text and clears it: the second showing is cut short, before its own timer.
    QVERIFY(*clearedAt >= lifetime * 95 / 100);
    // With 600 ms, the first timer clears at 570 ms or later, and the check needs that to come
    // before secondAt + 570 ms.
    QVERIFY(*clearedAt < secondAt + lifetime * 95 / 100);
  }

  void sendChat_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reply");  // "record", "without at", or an error text
    QTest::addColumn<QString>("sent");   // the text of the chat request, empty when none was sent
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("banner");
    QTest::newRow("trimmed and added from the reply") << "  hi there \n"
                                                      << "record"
                                                      << "hi there" << QStringList{"Ann: stored hi there"} << "none";
    QTest::newRow("only blanks") << "   "
                                 << "record"
                                 << "" << QStringList{} << "none";
    QTest::newRow("reply without at") << "hi"
                                      << "without at"
                                      << "hi" << QStringList{} << "Message not sent";
    QTest::newRow("too fast") << "hi"
                              << "slow down"
                              << "hi" << QStringList{} << "You're sending messages too fast";
    QTest::newRow("other refusal") << "hi"
                                   << "chat disabled"
                                   << "hi" << QStringList{} << "Message not sent";
  }
  void sendChat() {
    QFETCH(QString, typed);
    QFETCH(QString, reply);
    MeetingFixture f(nullptr);
    // Answers chat with a record whose text is "stored " plus the sent text, so the shown message
    // is known to come from the reply. Depending on the row, the reply may have no "at" or be
    // refused with the row's error text.
    f.script.intercept = [&](FakeMediaConnection& connection, const QJsonObject& request) {
      if (request.value("method").toString() != QLatin1StringView("chat"))
        return false;
      const int id = request.value("id").toInt();
      QJsonObject record{{"id", "m9"},
                         {"peerId", "me"},
                         {"name", "Ann"},
                         {"text", "stored " + request.value("data").toObject().value("text").toString()},
                         {"at", 1700000000000.0}};
      if (reply == QLatin1StringView("without at"))
        record.remove("at");
      if (reply == QLatin1StringView("record") || reply == QLatin1StringView("without at"))
        connection.reply(id, record);
      else
        connection.replyError(id, reply);
      return true;
    };
    run(f.meeting->start());
    const int changes = f.changes;
    run(f.meeting->sendChat(typed));
    QFETCH(QString, sent);
    // The sent text must be trimmed. When only blanks were typed, no chat request is sent, which
    // lastData shows as an empty object.
    QCOMPARE(lastData(f, "chat"), (sent.isEmpty() ? QJsonObject() : QJsonObject{{"text", sent}}));
    QStringList messages;
    for (const ChatMessage& message : f.meeting->messages())
      messages << message.name + ": " + message.text;
    QTEST(messages, "messages");
    // "slow down" becomes the too-fast banner. A reply without "at" and any other refusal give
    // "Message not sent".
    QTEST(f.meeting->flash().value_or("none"), "banner");
    QCOMPARE(f.meeting->unread(), 0);  // the own message is never unread
    // A sent message announces once, whether it is stored or refused; blank input announces
    // nothing.
    QCOMPARE(f.changes, changes + (sent.isEmpty() ? 0 : 1));
  }

  void hostActions_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("answer");  // "ok", "silent", or an error text
    QTest::addColumn<QString>("banner");
    for (const char* method : {"hostMute", "hostRemove"}) {
      // A refusal shows its error text after "Exception: ", and a silent server gives "Exception:
      // <method> timed out".
      QTest::addRow("%s succeeds", method) << method << "ok"
                                           << "none";
      QTest::addRow("%s refused", method) << method << "Only the host can do that"
                                          << "Exception: Only the host can do that";
      QTest::addRow("%s times out", method)
          << method << "silent" << QStringLiteral("Exception: %1 timed out").arg(method);
    }
  }
  void hostActions() {
    QFETCH(QString, method);
    QFETCH(QString, answer);
    MeetingFixture f(nullptr);
    // Methods in silent are never answered, so the action can only end by timing out.
    if (answer == QLatin1StringView("silent"))
      f.script.silent << method;
    else if (answer != QLatin1StringView("ok"))
      f.script.intercept = [&](FakeMediaConnection& connection, const QJsonObject& request) {
        if (request.value("method").toString() != method)
          return false;
        connection.replyError(request.value("id").toInt(), answer);
        return true;
      };
    run(f.meeting->start());
    run(method == QLatin1StringView("hostMute") ? f.meeting->muteOther("p1") : f.meeting->removeOther("p1"));
    QCOMPARE(lastData(f, method), (QJsonObject{{"peerId", "p1"}}));
    QTEST(f.meeting->flash().value_or("none"), "banner");
  }

  void endForAllEndsWhateverTheAnswer_data() {
    QTest::addColumn<QString>("situation");
    QTest::newRow("answered") << "answered";
    QTest::newRow("refused") << "refused";
    QTest::newRow("no channel") << "reconnecting";
  }
  void endForAllEndsWhateverTheAnswer() {
    QFETCH(QString, situation);
    MeetingFixture f;
    run(f.meeting->start());
    if (situation == QLatin1StringView("refused"))
      f.script.failing << "endMeeting";
    // In the reconnecting case no request can go out, yet the meeting still ends with the same
    // reason.
    if (situation == QLatin1StringView("reconnecting"))
      breakConnection(f);
    else
      QCOMPARE(f.meeting->status(), MeetingStatus::Joined);
    run(f.meeting->endForAll());
    QCOMPARE(f.meeting->status(), MeetingStatus::Ended);
    QCOMPARE(f.meeting->endReason(), QStringLiteral("You ended the meeting"));
    // Ending for all stops every local track but does not go through leave(), so leaving stays
    // false.
    QVERIFY(!f.inspect().leaving());
    for (const auto& track : f.localStream->tracks())
      QVERIFY(track->stopped());
    if (situation != QLatin1StringView("reconnecting")) {
      QVERIFY(f.methods(0).contains("endMeeting"));
      QVERIFY(MediaServerScript::dataOf(*f.connection(0), "endMeeting").isEmpty());
      // endMeeting is the last request on the connection and carries no data field.
      QVERIFY(f.connection(0)->received().last().value("data").isNull());
    }
  }

  void endForAllAfterTheServerClosedFirst() {
    MeetingFixture f;
    f.script.intercept = [](FakeMediaConnection& connection, const QJsonObject& request) {
      if (request.value("method").toString() != QLatin1StringView("endMeeting"))
        return false;
      // The server closes the channel with code 4001 instead of answering, so the pending request
      // fails and the close is also handled as an ending.
      connection.closeWith(4001, "");
      return true;
    };
    run(f.meeting->start());
    QStringList reasons;
    QObject::connect(f.meeting.get(), &Meeting::changed, [&] {
      if (f.meeting->endReason() && (reasons.isEmpty() || reasons.last() != *f.meeting->endReason()))
        reasons << *f.meeting->endReason();
    });
    run(f.meeting->endForAll());
    // The waiting request fails as the channel closes; whichever of the two endings runs first, the user's own
    // ending is the reason that stays, and no reconnection follows.
    QCOMPARE(reasons.last(), QStringLiteral("You ended the meeting"));
    QCOMPARE(f.meeting->status(), MeetingStatus::Ended);
    // Waits three times the first reconnect pause. Only the join's pass fetch may exist, so no
    // reconnection was tried.
    QTest::qWait(fastTimings().reconnectPauses[0].count() * 3);
    QCOMPARE(f.passTimes.size(), 1);
    QCOMPARE(f.meeting->endReason(), QStringLiteral("You ended the meeting"));
  }

  // Another camera chosen, the camera unplugged, a camera plugged in where there was none: nobody sees the user leave.
  void switchingTheCamera_data() {
    QTest::addColumn<bool>("hadCamera");
    QTest::addColumn<bool>("camOn");
    QTest::addColumn<bool>("newCamera");  // false: the camera went and none replaces it
    QTest::addColumn<bool>("camOnAfter");
    QTest::addColumn<QStringList>("sent");  // requests after the change
    QTest::newRow("replaced, on") << true << true << true << true << QStringList{};
    QTest::newRow("replaced, off") << true << false << true << false << QStringList{};
    QTest::newRow("gone while on") << true << true << false << false << QStringList{"pauseProducer"};
    QTest::newRow("gone while off") << true << false << false << false << QStringList{};
    QTest::newRow("plugged in") << false << false << true << false << QStringList{"produce", "pauseProducer"};
  }
  void switchingTheCamera() {
    QFETCH(bool, hadCamera);
    QFETCH(bool, camOn);
    QFETCH(bool, newCamera);
    QFETCH(bool, camOnAfter);
    QFETCH(QStringList, sent);
    // The third argument sets whether the camera is on at the start; a camera that wasn't captured
    // starts off.
    MeetingFixture f(captureStream(true, hadCamera), true, camOn);
    run(f.meeting->start());
    const sfu::ProducerPtr before = f.inspect().producer("cam");
    const media::TrackPtr old = f.localStream->firstOf(media::MediaKind::Video);
    const media::TrackPtr next =
        newCamera ? std::make_shared<FakeTrack>("cam-2", media::MediaKind::Video, "Other Camera") : nullptr;
    const qsizetype sentBefore = f.methods().size();
    const media::StreamPtr stream = media::withTrack(f.localStream, media::MediaKind::Video, next);
    run(f.meeting->useLocalStream(stream));
    // QTRY because the producer requests may go out after useLocalStream's task returns.
    QTRY_COMPARE(f.methods().mid(sentBefore), sent);
    QCOMPARE(f.meeting->localStream(), stream);
    QCOMPARE(f.meeting->camOn(), camOnAfter);
    if (old)
      QVERIFY(old->stopped());
    QVERIFY(f.meeting->localStream()->firstOf(media::MediaKind::Audio));
    const sfu::ProducerPtr after = f.inspect().producer("cam");
    if (before) {
      // The same producer sends whatever is there now; the others' consumers stay.
      QCOMPARE(after, before);
      QCOMPARE(after->track(), next ? next : old);
      QCOMPARE(after->paused(), !camOnAfter);
    } else {
      QVERIFY(after);
      QCOMPARE(after->track(), next);
      QVERIFY(after->paused());
    }
    if (next)
      QCOMPARE(next->enabled(), camOnAfter);
  }

  // The tile's height in device pixels picks the smallest layer that covers it; a thumbnail takes half the frame rate;
  // a tile off screen the least of everything.
  void layersForATile_data() {
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("pixelRatio");
    QTest::addColumn<bool>("small");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("spatial");
    QTest::addColumn<int>("temporal");
    QTest::newRow("strip thumbnail") << 90.0 << 1.0 << true << true << 0 << 1;
    QTest::newRow("strip thumbnail, twice as dense") << 90.0 << 2.0 << true << true << 0 << 1;
    QTest::newRow("25 people, a cell") << 76.0 << 1.0 << false << true << 0 << 2;
    QTest::newRow("exactly the small layer") << 180.0 << 1.0 << false << true << 0 << 2;
    QTest::newRow("just over it") << 181.0 << 1.0 << false << true << 1 << 2;
    QTest::newRow("a cell, twice as dense") << 150.0 << 2.0 << false << true << 1 << 2;
    QTest::newRow("four people") << 288.0 << 1.0 << false << true << 1 << 2;
    QTest::newRow("two people") << 584.0 << 1.0 << false << true << 2 << 2;
    QTest::newRow("larger than the top layer") << 1400.0 << 1.0 << false << true << 2 << 2;
    QTest::newRow("scrolled away") << 584.0 << 1.0 << false << false << 0 << 0;
  }
  void layersForATile() {
    QFETCH(double, height);
    QFETCH(double, pixelRatio);
    QFETCH(bool, small);
    QFETCH(bool, shown);
    // The tile height is turned into device pixels first: 90 at ratio 2 is 180, still the small
    // layer, and 150 at ratio 2 is 300, layer 1.
    const LayerChoice choice = layersFor(VideoDemand{height * pixelRatio, small, shown});
    QTEST(choice.spatial, "spatial");
    QTEST(choice.temporal, "temporal");
  }

  // The layers follow the tile a moment after it settles, once per change; a tile off screen is not decoded; a server
  // that refuses the addition is asked no more, and the pictures keep coming as before.
  void preferredLayersFollowTheTile_data() {
    QTest::addColumn<bool>("refused");
    QTest::newRow("a server with the addition") << false;
    QTest::newRow("a server that keeps to the contract") << true;
  }
  void preferredLayersFollowTheTile() {
    QFETCH(bool, refused);
    Timings timings = fastTimings();
    timings.layerDebounce = std::chrono::milliseconds(40);
    MeetingFixture f(captureStream(true, true), true, true, timings);
    // Bob joins with a mic and a camera producer, so the meeting makes a camera consumer for him.
    f.script.peers = {MediaServerScript::peer("p1", "Bob", {{"mic-1", "mic", false}, {"cam-1", "cam", false}})};
    if (refused)
      f.script.failing << "setConsumerPreferredLayers";
    run(f.meeting->start());
    QTRY_VERIFY(f.inspect().consumerOf("p1", "cam"));
    const auto consumer = std::dynamic_pointer_cast<FakeConsumer>(f.inspect().consumerOf("p1", "cam"));
    const auto asked = [&f] {
      QStringList layers;
      // Reads each recorded setConsumerPreferredLayers request in order as "spatial/temporal".
      for (int n = 0; n < f.methods().count("setConsumerPreferredLayers"); ++n) {
        const QJsonObject data = MediaServerScript::dataOf(*f.connection(0), "setConsumerPreferredLayers", n);
        layers << QStringLiteral("%1/%2").arg(data["spatialLayer"].toInt()).arg(data["temporalLayer"].toInt());
      }
      return layers;
    };
    // A window being resized: only where it comes to rest is asked for.
    for (const double height : {100.0, 200.0, 300.0})
      f.meeting->setVideoDemand("p1", VideoDemand{height, false, true});
    QTRY_COMPARE(asked(), QStringList{"1/2"});
    QCOMPARE(MediaServerScript::dataOf(*f.connection(0), "setConsumerPreferredLayers")["consumerId"].toString(),
             consumer->id());
    f.meeting->setVideoDemand("p1", VideoDemand{300, false, false});
    // Hiding the tile stops decoding at once, without waiting for the debounce.
    QVERIFY(!consumer->decoding);
    f.meeting->setVideoDemand("p1", VideoDemand{600, false, true});
    QVERIFY(consumer->decoding);
    // 600 and 590 both map to layer 2, so one request follows. After a refusal nothing more is
    // asked, and the meeting stays joined.
    f.meeting->setVideoDemand("p1", VideoDemand{590, false, true});
    QTest::qWait(150);
    QCOMPARE(asked(), refused ? QStringList{"1/2"} : (QStringList{"1/2", "2/2"}));
    QCOMPARE(f.meeting->status(), Meeting::Status::Joined);
  }

  void leaveAfterTheEndKeepsTheServersReason() {
    MeetingFixture f;
    run(f.meeting->start());
    f.inspect().notify("meetingEnded", QJsonObject{{"by", "Dana"}});
    const int changes = f.changes;
    // Leaving after the server's ending marks the leave but keeps the server's reason and
    // announces no change.
    f.meeting->leave();
    QVERIFY(f.inspect().leaving());
    QCOMPARE(f.meeting->endReason(), QStringLiteral("Dana ended the meeting"));
    QCOMPARE(f.changes, changes);
  }
};

QTEST_GUILESS_MAIN(TestMeetingActions)
#include "tst_meeting_actions.moc"
