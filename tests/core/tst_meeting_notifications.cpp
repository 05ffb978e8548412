/*
 * Tests how a joined Meeting reacts to each server notification. A fixture whose only other
 * participant is Bob is started, one notification is delivered, and the model is read before and
 * after as a map of texts. The test compares the sorted list of changed entries and the number of
 * changed announcements. Malformed payload rows expect zero announcements and keep only the
 * effects applied before the failing read. Further cases cover logging of unknown reactions, reuse
 * of the signaling channel after a bad payload or an end from inside its handler, local consumer
 * closing, the newProducer flag-then-consume order, a failed consume, and a host mute that stays
 * local.
 */
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaEnum>
#include <QTest>

#include "meeting_fixture.h"

using namespace zelvaro;
using namespace zelvaro::test;

namespace {

// Long banner and reaction lifetimes, so that nothing clears itself while a case reads the model.
Timings steadyTimings() {
  // Only the two lifetimes are raised. Every other timing stays as short as in fastTimings so the
  // cases still run quickly.
  Timings timings = fastTimings();
  timings.flash = std::chrono::seconds(30);
  timings.reactionLifetime = std::chrono::seconds(30);
  return timings;
}

// A joined meeting whose only other participant is Bob, with the producers given.
struct Joined {
  // Both tracks are captured and both are wanted. Each producer tuple is (producer id, source,
  // paused). run awaits start(), so every case begins in the Joined state with Bob's record
  // already delivered.
  explicit Joined(const QList<std::tuple<QString, QString, bool>>& producers, bool handRaised = false)
      : f(captureStream(true, true), true, true, steadyTimings()) {
    QJsonObject bob = MediaServerScript::peer("p1", "Bob", producers);
    bob.insert("handRaised", handRaised);
    f.script.peers = {bob};
    run(f.meeting->start());
  }
  MeetingFixture f;
};

// The words follow a fixed order: muted, camoff, hand, video, screen. Rows compare this text
// exactly, so the order is part of what they expect. For example, a camera that is paused but
// still streaming reads "Bob camoff video".
QString personText(const Person& person) {
  QStringList words{person.name};
  if (person.micMuted)
    words << "muted";
  if (person.camOff)
    words << "camoff";
  if (person.handRaised)
    words << "hand";
  if (person.camStream)
    words << "video";
  if (person.screenStream)
    words << "screen";
  return words.join(' ');
}

// Everything a notification may change, as texts by name.
QMap<QString, QString> state(const MeetingFixture& f) {
  // Each person is keyed by their id, beside fixed keys such as "people" and "flash". The "people"
  // entry keeps the order of the list, and a removed person reads as "p1=" in the diff because the
  // key is gone.
  const Meeting& m = *f.meeting;
  QMap<QString, QString> s;
  QStringList ids;
  for (const Person& person : m.people()) {
    ids << person.id;
    s[person.id] = personText(person);
  }
  s["people"] = ids.join(',');
  QStringList reactions;
  for (const Reaction& reaction : m.reactions())
    reactions << reaction.name + ' ' + reaction.emoji;
  s["reactions"] = reactions.join(',');
  QStringList messages;
  for (const ChatMessage& message : m.messages())
    messages << message.name + ": " + message.text;
  s["messages"] = messages.join(',');
  s["speaker"] = m.activeSpeakerId().value_or("");
  s["unread"] = QString::number(m.unread());
  s["micOn"] = m.micOn() ? "true" : "false";
  // The status is written as its enum key name, such as "Ended", through QMetaEnum so rows can
  // name it as text.
  s["status"] = QMetaEnum::fromType<MeetingStatus>().valueToKey(int(m.status()));
  s["endReason"] = m.endReason().value_or("");
  s["flash"] = m.flash().value_or("");
  s["consumers"] = f.inspect().consumerIds().join(',');
  return s;
}

// The entries that differ, as "name=new value", sorted.
QStringList changesBetween(const QMap<QString, QString>& before, const QMap<QString, QString>& after) {
  // The keys from both sides are merged, and a key missing on one side reads as an empty string
  // through value(). That is how a removal becomes an entry with nothing after "=".
  QStringList keys = before.keys() + after.keys();
  keys.removeDuplicates();
  QStringList changed;
  for (const QString& key : keys)
    if (before.value(key) != after.value(key))
      changed << key + '=' + after.value(key);
  // The list is sorted so each row can give its expected changes in alphabetical order,
  // independent of map or emission order.
  changed.sort();
  return changed;
}

// Every field is valid, so a row can change only the peer id or remove a single key.
QJsonObject chatRecord(const QString& peerId) {
  return {{"id", "m1"}, {"peerId", peerId}, {"name", "Bob"}, {"text", "hi"}, {"at", 1700000000000.0}};
}

}  // namespace

// The helper members are static so both data-driven slots share one body through
// checkOneNotification.
class TestMeetingNotifications : public QObject {
  Q_OBJECT

  // Bob's microphone runs, his camera is paused, he shares a screen and has raised his hand.
  static Joined bobWithEverything() {
    // Consumer ids in the rows are "c-" followed by the producer id, for example c-v1 for the
    // camera. The prvalue return is elided under C++17 rules, so the fixture is built once in the
    // caller.
    return Joined({{"m1", "mic", false}, {"v1", "cam", true}, {"s1", "screen", false}}, true);
  }

  // Both data slots declare the same four columns, because checkOneNotification fetches them by
  // name.
  static void addColumns() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QJsonValue>("data");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<int>("announced");
  }

  // Delivers one notification directly and compares what changed and how often it was announced.
  static void checkOneNotification() {
    // Consumers and Bob's screen stream are created asynchronously after start(). The two QTRY
    // waits let the baseline settle before it is snapshotted, so the diff shows only this
    // notification.
    QFETCH(QString, method);
    QFETCH(QJsonValue, data);
    Joined joined = bobWithEverything();
    MeetingFixture& f = joined.f;
    QTRY_COMPARE(f.inspect().consumerIds().size(), 3);
    QTRY_VERIFY(f.meeting->people().value(0).screenStream);
    const QMap<QString, QString> before = state(f);
    // The baseline text shows the mic unmuted, the paused camera as camoff with its video stream
    // still present, the raised hand, and the screen.
    QCOMPARE(before.value("p1"), QStringLiteral("Bob camoff hand video screen"));
    const int changes = f.changes;
    f.inspect().notify(method, data);
    QTEST(changesBetween(before, state(f)), "changed");
    QTEST(f.changes - changes, "announced");
  }

 private Q_SLOTS:
  void eachNotificationChangesTheModel_data() {
    addColumns();
    // Cy has only a microphone producer, so he appears as camoff and not muted. The count of two
    // is the list change plus the banner's own announcement.
    QTest::newRow("peerJoined, new peer")
        << "peerJoined"
        << QJsonValue(
               QJsonObject{{"id", "p2"},
                           {"name", "Cy"},
                           {"producers", QJsonArray{QJsonObject{{"id", "x1"}, {"source", "mic"}, {"paused", false}}}}})
        << QStringList{"flash=Cy joined", "p2=Cy camoff", "people=p1,p2"} << 2;
    // For a known id the person's text keeps the old name, but the banner uses the name in the
    // payload.
    QTest::newRow("peerJoined, known peer: no second person, still a banner")
        << "peerJoined" << QJsonValue(QJsonObject{{"id", "p1"}, {"name", "Robert"}, {"producers", QJsonArray{}}})
        << QStringList{"flash=Robert joined"} << 2;
    // Bob is removed, and his consumers leave the consumer list along with him.
    QTest::newRow("peerLeft") << "peerLeft" << QJsonValue(QJsonObject{{"peerId", "p1"}})
                              << QStringList{"consumers=", "flash=Bob left", "p1=", "people="} << 2;
    // Even a notification that changes nothing is announced once.
    QTest::newRow("peerLeft, unknown peer")
        << "peerLeft" << QJsonValue(QJsonObject{{"peerId", "p9"}}) << QStringList{} << 1;
    // Closing the mic consumer adds muted. Closing the camera consumer drops video but keeps
    // camoff. Closing the screen consumer drops only screen.
    QTest::newRow("consumerClosed, microphone")
        << "consumerClosed" << QJsonValue(QJsonObject{{"consumerId", "c-m1"}})
        << QStringList{"consumers=c-s1,c-v1", "p1=Bob muted camoff hand video screen"} << 1;
    QTest::newRow("consumerClosed, camera") << "consumerClosed" << QJsonValue(QJsonObject{{"consumerId", "c-v1"}})
                                            << QStringList{"consumers=c-m1,c-s1", "p1=Bob camoff hand screen"} << 1;
    QTest::newRow("consumerClosed, screen: mic and camera flags stay")
        << "consumerClosed" << QJsonValue(QJsonObject{{"consumerId", "c-s1"}})
        << QStringList{"consumers=c-m1,c-v1", "p1=Bob camoff hand video"} << 1;
    QTest::newRow("consumerClosed, unknown consumer")
        << "consumerClosed" << QJsonValue(QJsonObject{{"consumerId", "c-zz"}}) << QStringList{} << 1;
    // A pause flips camoff or muted by the consumer's source. Pausing the screen changes no flag
    // but is still announced once.
    QTest::newRow("consumerPaused, camera resumed")
        << "consumerPaused" << QJsonValue(QJsonObject{{"consumerId", "c-v1"}, {"paused", false}})
        << QStringList{"p1=Bob hand video screen"} << 1;
    QTest::newRow("consumerPaused, microphone paused")
        << "consumerPaused" << QJsonValue(QJsonObject{{"consumerId", "c-m1"}, {"paused", true}})
        << QStringList{"p1=Bob muted camoff hand video screen"} << 1;
    QTest::newRow("consumerPaused, screen: nothing")
        << "consumerPaused" << QJsonValue(QJsonObject{{"consumerId", "c-s1"}, {"paused", true}}) << QStringList{} << 1;
    QTest::newRow("activeSpeaker") << "activeSpeaker" << QJsonValue(QJsonObject{{"peerId", "p1"}})
                                   << QStringList{"speaker=p1"} << 1;
    // With the panel closed, the message is appended and unread counts it.
    QTest::newRow("chat from another, panel closed")
        << "chat" << QJsonValue(chatRecord("p1")) << QStringList{"messages=Bob: hi", "unread=1"} << 1;
    // The fixture's own peer id is "me". Such a message is not appended here.
    QTest::newRow("chat with the own id is left to the reply")
        << "chat" << QJsonValue(chatRecord("me")) << QStringList{} << 1;
    // Bob's hand was already raised, so only the banner changes. An unknown peer is named
    // "Someone".
    QTest::newRow("hand raised by a known peer")
        << "hand" << QJsonValue(QJsonObject{{"peerId", "p1"}, {"raised", true}})
        << QStringList{"flash=Bob raised a hand"} << 2;
    QTest::newRow("hand raised by an unknown peer")
        << "hand" << QJsonValue(QJsonObject{{"peerId", "p9"}, {"raised", true}})
        << QStringList{"flash=Someone raised a hand"} << 2;
    // Lowering clears the flag without a banner, so there is one announcement instead of two.
    QTest::newRow("hand lowered: no banner") << "hand" << QJsonValue(QJsonObject{{"peerId", "p1"}, {"raised", false}})
                                             << QStringList{"p1=Bob camoff video screen"} << 1;
    // A reaction announces twice: once when added and once on its own, as the comment above the
    // slot says.
    QTest::newRow("reaction") << "reaction" << QJsonValue(QJsonObject{{"peerId", "p1"}, {"emoji", "🎉"}})
                              << QStringList{"reactions=Bob 🎉"} << 2;
    QTest::newRow("reaction from an unknown peer")
        << "reaction" << QJsonValue(QJsonObject{{"peerId", "p9"}, {"emoji", "👍"}}) << QStringList{"reactions=Someone 👍"}
        << 2;
    // Only the known reactions float over the room: anything else is a participant's text of their choosing.
    QTest::newRow("reaction outside the known set")
        << "reaction" << QJsonValue(QJsonObject{{"peerId", "p1"}, {"emoji", "🍆"}}) << QStringList{} << 0;
    QTest::newRow("reaction of a text") << "reaction"
                                        << QJsonValue(QJsonObject{{"peerId", "p1"}, {"emoji", QString(64, 'w')}})
                                        << QStringList{} << 0;
    // The heart is matched as an exact string, so without U+FE0F it is outside the known set.
    QTest::newRow("reaction of the heart without its variation selector")
        << "reaction" << QJsonValue(QJsonObject{{"peerId", "p1"}, {"emoji", "\u2764"}}) << QStringList{} << 0;
    QTest::newRow("reaction of the heart")
        << "reaction" << QJsonValue(QJsonObject{{"peerId", "p1"}, {"emoji", "\u2764\uFE0F"}})
        << QStringList{"reactions=Bob \u2764\uFE0F"} << 2;
    // The microphone turns off and a banner names who muted it.
    QTest::newRow("mutedByHost") << "mutedByHost" << QJsonValue(QJsonObject{{"by", "Dana"}})
                                 << QStringList{"flash=Dana muted you", "micOn=false"} << 2;
    // The end clears people and consumers, sets the reason from "by", and moves the status to
    // Ended.
    QTest::newRow("meetingEnded") << "meetingEnded" << QJsonValue(QJsonObject{{"by", "Dana"}})
                                  << QStringList{"consumers=", "endReason=Dana ended the meeting",
                                                 "p1=", "people=", "status=Ended"}
                                  << 2;
    // An unknown method changes nothing but still counts one announcement.
    QTest::newRow("unknown name") << "whiteboard" << QJsonValue(QJsonObject{{"x", 1}}) << QStringList{} << 1;
  }
  // The model after one notification, and how often it was announced (a banner or reaction announces on its own).
  void eachNotificationChangesTheModel() { checkOneNotification(); }

  void malformedPayloadsStopAtTheFailingStep_data() {
    addColumns();
    // Every malformed row expects zero announcements. The kept list holds the effects already
    // applied before the read that failed.
    const auto row = [](const char* name, const char* method, const QJsonValue& data, const QStringList& kept) {
      QTest::newRow(name) << QString(method) << data << kept << 0;
    };
    row("peerJoined, new peer without name", "peerJoined", QJsonObject{{"id", "p2"}}, {});
    row("peerJoined, known peer with a name of another type", "peerJoined", QJsonObject{{"id", "p1"}, {"name", 5}}, {});
    row("peerLeft, peerId of another type", "peerLeft", QJsonObject{{"peerId", 1}}, {});
    row("peerLeft, payload not an object", "peerLeft", QJsonValue("p1"), {});
    // The cam source clears camoff before the missing producerId stops the handler, and since
    // nothing is announced the change stays silent.
    row("newProducer without producerId keeps the flag it set", "newProducer",
        QJsonObject{{"peerId", "p1"}, {"source", "cam"}}, {"p1=Bob hand video screen"});
    row("newProducer, source of another type", "newProducer",
        QJsonObject{{"producerId", "x"}, {"peerId", "p1"}, {"source", 3}}, {});
    row("consumerClosed without consumerId", "consumerClosed", QJsonObject{}, {});
    row("consumerPaused without paused", "consumerPaused", QJsonObject{{"consumerId", "c-v1"}}, {});
    row("activeSpeaker, peerId of another type", "activeSpeaker", QJsonObject{{"peerId", 2}}, {});
    row("activeSpeaker without peerId", "activeSpeaker", QJsonObject{}, {});
    QJsonObject withoutAt = chatRecord("p1");
    withoutAt.remove("at");
    row("chat record without at", "chat", withoutAt, {});
    QJsonObject numericPeer = chatRecord("p1");
    numericPeer.insert("peerId", 1);
    row("chat, peerId of another type", "chat", numericPeer, {});
    row("hand, raised of another type", "hand", QJsonObject{{"peerId", "p1"}, {"raised", "yes"}}, {});
    row("reaction, emoji of another type", "reaction", QJsonObject{{"peerId", "p1"}, {"emoji", 1}}, {});
    // The microphone is turned off before the missing "by" stops the handler, so micOn stays false
    // without a banner.
    row("mutedByHost without by keeps the muted microphone", "mutedByHost", QJsonObject{}, {"micOn=false"});
    row("meetingEnded, by null", "meetingEnded", QJsonObject{{"by", QJsonValue::Null}}, {});
  }
  void malformedPayloadsStopAtTheFailingStep() { checkOneNotification(); }

  // A participant sending one unknown reaction after another fills no log: the first is noted, the rest ignored.
  void unknownReactionsAreLoggedOnce() {
    // With no producers Bob starts as "Bob muted camoff". This case needs only his identity.
    Joined joined({});
    MeetingFixture& f = joined.f;
    LogCapture log;
    // Three incoming unknown reactions, two of them identical, plus one own unknown reaction
    // below, together must leave exactly one log line mentioning reaction.
    for (const char* emoji : {"🍆", "spam", "🍆"})
      f.inspect().notify("reaction", QJsonObject{{"peerId", "p1"}, {"emoji", emoji}});
    run(f.meeting->react("spam"));
    QCOMPARE(LogCapture::messages().filter("reaction").size(), 1);
    QVERIFY(f.meeting->reactions().isEmpty());
    // methods() lists the request methods sent to the server, so the rejected own reaction was
    // never sent.
    QVERIFY(!f.methods().contains("reaction"));  // nor is an own one sent
  }

  // Notifications here go through the real connection rather than inspect(). The bad peer id 7 is
  // dropped without an announcement and the next valid one is applied, so the count rises by
  // exactly one. A null peer id then clears the speaker.
  void theChannelStaysUsableAfterABadPayload() {
    Joined joined({});
    MeetingFixture& f = joined.f;
    const int changes = f.changes;
    f.connection(0)->notify("activeSpeaker", QJsonObject{{"peerId", 7}});
    f.connection(0)->notify("activeSpeaker", QJsonObject{{"peerId", "p1"}});
    QTRY_COMPARE(f.meeting->activeSpeakerId(), QStringLiteral("p1"));
    QCOMPARE(f.changes, changes + 1);
    f.connection(0)->notify("activeSpeaker", QJsonObject{{"peerId", QJsonValue::Null}});
    QTRY_VERIFY(!f.meeting->activeSpeakerId().has_value());
    QVERIFY(f.inspect().signaling());
    QCOMPARE(f.meeting->status(), MeetingStatus::Joined);

    // Ending from inside the channel's own handler closes that channel safely.
    f.connection(0)->notify("meetingEnded", QJsonObject{{"by", "Dana"}});
    QTRY_COMPARE(f.meeting->status(), MeetingStatus::Ended);
    QCOMPARE(f.meeting->endReason(), QStringLiteral("Dana ended the meeting"));
    QVERIFY(!f.inspect().signaling());
    // The server's close can no longer arrive on the released channel; a late one at the handler changes nothing.
    f.inspect().close(4001, QString());
    QTest::qWait(fastTimings().reconnectPauses[0].count() * 3);
    QCOMPARE(f.meeting->endReason(), QStringLiteral("Dana ended the meeting"));
    QCOMPARE(f.passTimes.size(), 1);
  }

  // After peerLeft every consumer on the first receive transport is closed. A later consumerClosed
  // for c-v1 only announces once, and no new request goes out within 20 ms.
  void aLeftPeersConsumersAreClosedLocally() {
    Joined joined = bobWithEverything();
    MeetingFixture& f = joined.f;
    QTRY_COMPARE(f.inspect().consumerIds().size(), 3);
    const qsizetype sent = f.methods().size();
    f.inspect().notify("peerLeft", QJsonObject{{"peerId", "p1"}});
    for (const auto& consumer : f.sfu->recvTransports.at(0)->consumers)
      QVERIFY(consumer->closed());  // no received track keeps running for someone who left
    const int changes = f.changes;
    f.inspect().notify("consumerClosed", QJsonObject{{"consumerId", "c-v1"}});
    QCOMPARE(f.changes, changes + 1);
    QTest::qWait(20);
    QCOMPARE(f.methods().size(), sent);
  }

  // Exactly the named consumer is closed. The close happens locally without a closeConsumer
  // request, because the server already closed it.
  void consumerClosedStopsTheReceivedTrack() {
    Joined joined = bobWithEverything();
    MeetingFixture& f = joined.f;
    QTRY_COMPARE(f.inspect().consumerIds().size(), 3);
    f.inspect().notify("consumerClosed", QJsonObject{{"consumerId", "c-v1"}});
    for (const auto& consumer : f.sfu->recvTransports.at(0)->consumers)
      QCOMPARE(consumer->closed(), consumer->id() == QLatin1StringView("c-v1"));
    QVERIFY(!f.methods().contains("closeConsumer"));
  }

  // atOnce is Bob's text straight after the notification, and afterConsume is his text once the
  // consumer is resumed. A mic producer clears muted at once. A cam producer clears camoff at once
  // and adds video after consuming. A missing or null source is consumed as a camera but leaves
  // the flags alone until then.
  void newProducerSetsFlagsThenConsumes_data() {
    QTest::addColumn<QJsonValue>("source");
    QTest::addColumn<QString>("atOnce");
    QTest::addColumn<QString>("consumedAs");
    QTest::addColumn<QString>("afterConsume");
    QTest::newRow("mic") << QJsonValue("mic") << "Bob camoff"
                         << "mic"
                         << "Bob camoff";
    QTest::newRow("cam") << QJsonValue("cam") << "Bob muted"
                         << "cam"
                         << "Bob muted video";
    QTest::newRow("screen") << QJsonValue("screen") << "Bob muted camoff"
                            << "screen"
                            << "Bob muted camoff screen";
    QTest::newRow("source absent: consumed as camera, flags untouched until then")
        << QJsonValue(QJsonValue::Undefined) << "Bob muted camoff"
        << "cam"
        << "Bob muted video";
    QTest::newRow("source null") << QJsonValue(QJsonValue::Null) << "Bob muted camoff"
                                 << "cam"
                                 << "Bob muted video";
  }
  void newProducerSetsFlagsThenConsumes() {
    QFETCH(QJsonValue, source);
    Joined joined({});
    MeetingFixture& f = joined.f;
    QJsonObject data{{"producerId", "n1"}, {"peerId", "p1"}};
    // An undefined value means the key is left out of the payload entirely, not set to null.
    if (!source.isUndefined())
      data.insert("source", source);
    f.inspect().notify("newProducer", data);
    QTEST(personText(f.meeting->people().value(0)), "atOnce");
    // resumeConsumer follows consume, so waiting for it means the consume path has finished.
    QTRY_VERIFY(f.methods().contains("resumeConsumer"));
    // dataOf returns the data object of the named request on that connection, here showing that
    // the consume asked for the announced producer.
    QCOMPARE(MediaServerScript::dataOf(*f.connection(0), "consume").value("producerId").toString(),
             QStringLiteral("n1"));
    QTEST(f.sfu->recvTransports.at(0)->consumers.at(0)->options().appData.value("source").toString(), "consumedAs");
    QTEST(personText(f.meeting->people().value(0)), "afterConsume");
  }

  // The consume is refused, but the camoff flag cleared on arrival stays cleared. No banner
  // reports the failure.
  void aFailedConsumeKeepsTheFlagsQuietly() {
    Joined joined({});
    MeetingFixture& f = joined.f;
    f.script.failing << "consume";
    f.inspect().notify("newProducer", QJsonObject{{"producerId", "n1"}, {"peerId", "p1"}, {"source", "cam"}});
    QTRY_VERIFY(f.methods().contains("consume"));
    QTest::qWait(20);
    QCOMPARE(personText(f.meeting->people().value(0)), QStringLiteral("Bob muted"));
    QVERIFY(!f.meeting->flash().has_value());
  }

  // With the panel open, the message is appended but unread stays 0.
  void chatWhileThePanelIsOpenLeavesUnread() {
    Joined joined({});
    MeetingFixture& f = joined.f;
    f.meeting->setChatOpen(true);
    f.inspect().notify("chat", chatRecord("p1"));
    QCOMPARE(f.meeting->messages().size(), 1);
    QCOMPARE(f.meeting->unread(), 0);
  }

  // Each row runs with and without a microphone track, because micOn and the banner must change
  // either way.
  void mutedByHostPausesOnlyLocally_data() {
    QTest::addColumn<bool>("withMicrophone");
    QTest::newRow("microphone producer") << true;
    QTest::newRow("no microphone producer") << false;
  }
  void mutedByHostPausesOnlyLocally() {
    QFETCH(bool, withMicrophone);
    MeetingFixture f(captureStream(withMicrophone, true), true, true, steadyTimings());
    run(f.meeting->start());
    f.inspect().notify("mutedByHost", QJsonObject{{"by", "Dana"}});
    QVERIFY(!f.meeting->micOn());
    QCOMPARE(f.meeting->flash(), QStringLiteral("Dana muted you"));
    // A local mute pauses the producer and disables its track without stopping it. The 20 ms wait
    // below then shows that no pauseProducer request reached the server.
    if (withMicrophone) {
      QVERIFY(f.inspect().producer("mic")->paused());
      QVERIFY(!f.inspect().producer("mic")->track()->enabled());
      QVERIFY(!f.inspect().producer("mic")->track()->stopped());
    }
    QTest::qWait(20);
    QVERIFY(!f.methods().contains("pauseProducer"));
  }
};

QTEST_GUILESS_MAIN(TestMeetingNotifications)
#include "tst_meeting_notifications.moc"
