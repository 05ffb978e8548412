#include "meeting_session.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "fuzz_support.h"
#include "reaction.h"

namespace zelvaro::fuzz {

Timings sessionTimings() {
  Timings timings = test::fastTimings();
  timings.chatKept = 4;
  timings.reactionsKept = 3;
  // A banner that clears itself without a timer, so that each input frees what it allocated (libFuzzer looks for a
  // leak after every input that does not).
  timings.flash = std::chrono::milliseconds(0);
  timings.socketReady = timings.signalingRequest = std::chrono::seconds(2);
  return timings;
}

MeetingSession::MeetingSession(const Timings& timings) : timings(timings) {
  fixture.emplace(nullptr, false, false, timings);
}

MeetingSession::~MeetingSession() {
  fixture.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void MeetingSession::join() {
  try {
    test::run(fixture->meeting->start());
  } catch (const std::exception&) {
  }
}

namespace {

QCoro::Task<> ask(std::shared_ptr<Signaling> channel, std::shared_ptr<bool> answered) {
  try {
    co_await channel->request(QStringLiteral("settle"));
  } catch (const std::exception&) {
  }
  *answered = true;
}

}  // namespace

void MeetingSession::settle() {
  constexpr int rounds = 8;
  for (int round = 0; round < rounds; ++round) {
    const std::shared_ptr<Signaling> channel = fixture->inspect().signaling();
    const test::FakeMediaConnection* connection = fixture->server.last();
    if (!channel || channel->closed() || !connection)
      return;
    const qsizetype before = connection->received().size();
    // Until the reply, or until the meeting closes the channel on what it read before it (the request would then
    // wait out its time limit).
    const auto answered = std::make_shared<bool>(false);
    ask(channel, answered);
    while (!*answered && !channel->closed())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The first reply may have brought frames of the script's (see meeting_notifications.cpp): one more round then.
    if (!*answered || (round > 0 && connection->received().size() == before + 1))
      return;
  }
}

void MeetingSession::checkModel() const {
  const Meeting& meeting = *fixture->meeting;
  QSet<QString> ids;
  for (const Person& person : meeting.people())
    ids.insert(person.id);
  check(ids.size() == meeting.people().size(), "a participant is listed once");
  check(meeting.messages().size() <= timings.chatKept, "no more chat messages than are kept");
  check(meeting.unread() <= meeting.messages().size(), "no more unread messages than are kept");
  check(meeting.reactions().size() <= timings.reactionsKept, "no more reactions than are kept");
  for (const Reaction& reaction : meeting.reactions())
    check(isKnownReaction(reaction.emoji), "only known reactions are shown");
  const MeetingInspector inspector = fixture->inspect();
  for (const QString& id : inspector.consumerIds())
    check(!inspector.consumer(id)->closed(), "a consumer the meeting holds is open");
}

QJsonValue replyValue(const QByteArray& line) {
  const QJsonArray wrapped = QJsonDocument::fromJson('[' + line + ']').array();
  return wrapped.size() == 1 ? wrapped.first() : QJsonValue(QString::fromUtf8(line));
}

}  // namespace zelvaro::fuzz
