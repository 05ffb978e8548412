// The media server's notifications, as a joined Meeting reads them from its signaling channel: each input is a run of
// frames, one a line, that the server sends once the meeting holds Bob's microphone, camera and screen (consumers
// c-m1, c-v1 and c-s1), so that what names a consumer finds one.
#include <QJsonObject>

#include "fuzz_support.h"
#include "meeting_session.h"

using namespace zelvaro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::startQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Its join is the script's, which delivers every consumer: the limit only keeps a busy machine from missing one.
  Timings timings = fuzz::sessionTimings();
  timings.mediaDelivered = std::chrono::seconds(2);
  fuzz::MeetingSession session(timings);
  test::MeetingFixture& f = session.f();
  f.script.peers = {test::MediaServerScript::peer(QStringLiteral("p1"), QStringLiteral("Bob"),
                                                  {{QStringLiteral("m1"), QStringLiteral("mic"), false},
                                                   {QStringLiteral("v1"), QStringLiteral("cam"), true},
                                                   {QStringLiteral("s1"), QStringLiteral("screen"), false}})};
  session.join();
  fuzz::check(f.inspect().consumerIds().size() == 3, "the meeting joined and holds Bob's consumers");
  // Sent with the reply to the first settling request, in one write: frames the server sent on their own would wait
  // for the client's delayed acknowledgement (Nagle's algorithm), 40 ms an input.
  bool sent = false;
  f.script.intercept = [&](test::FakeMediaConnection& connection, const QJsonObject& request) {
    if (sent || request.value(QLatin1StringView("method")).toString() != QLatin1StringView("settle"))
      return false;
    sent = true;
    for (const QByteArray& line : fuzz::bytes(data, size).split('\n'))
      connection.sendText(QString::fromUtf8(line));
    return false;
  };
  session.settle();
  session.checkModel();
  return 0;
}
