// The media server's replies to joining: the join reply (the own record and everyone present with their producers)
// and the reply to each consume the join then asks for, read by a Meeting over its signaling channel.
//
// Input: lines. The first is the join reply's data, each later one the data of the next consume reply, in the order
// the consumes are asked for (the script's own answer once they run out). A line starting with '!' is a refusal whose
// error is the rest. A line that is not JSON is sent as a string.
#include <QJsonObject>

#include "fuzz_support.h"
#include "meeting_session.h"

using namespace zelvaro;

namespace {

// Answers the request with the next line, as data or as a refusal; false once the lines have run out.
bool answer(test::FakeMediaConnection& connection, const QJsonObject& request, QList<QByteArray>& lines) {
  if (lines.isEmpty())
    return false;
  const QByteArray line = lines.takeFirst();
  const int id = request.value(QLatin1StringView("id")).toInt();
  if (line.startsWith('!'))
    connection.replyError(id, fuzz::replyValue(line.mid(1)));
  else
    connection.reply(id, fuzz::replyValue(line));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::startQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QList<QByteArray> consumeReplies = fuzz::bytes(data, size).split('\n');
  QList<QByteArray> joinReply{consumeReplies.takeFirst()};
  fuzz::MeetingSession session;
  session.f().script.intercept = [&](test::FakeMediaConnection& connection, const QJsonObject& request) {
    const QString method = request.value(QLatin1StringView("method")).toString();
    if (method == QLatin1StringView("join"))
      return answer(connection, request, joinReply);
    if (method == QLatin1StringView("consume"))
      return answer(connection, request, consumeReplies);
    return false;
  };
  session.join();
  session.settle();
  session.checkModel();
  return 0;
}
