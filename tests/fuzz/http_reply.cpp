// The meeting service's REST replies: status, content type and body as the network delivers them, read as
// httpExchange reads them and then as each call of Api reads its reply object.
//
// Input: one byte choosing the status (its top bit also puts the service behind https, which the join's media address
// must keep), the Content-Type header up to the first line feed, then the body.
#include <QJsonObject>
#include <QUrl>
#include <array>

#include "api.h"
#include "api_types.h"
#include "fuzz_support.h"
#include "http_exchange.h"

using namespace zelvaro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::startQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  constexpr std::array statuses{200, 201, 400, 403, 404, 409, 422, 429, 500, 503, 204, 302};
  const int status = statuses[(data[0] & 0x7F) % statuses.size()];
  const QString base = (data[0] & 0x80) ? QStringLiteral("https://meet.example") : QStringLiteral("http://127.0.0.1");
  const QByteArray rest = fuzz::bytes(data + 1, size - 1);
  const qsizetype end = rest.indexOf('\n');
  const QByteArray contentType = end < 0 ? rest : rest.left(end);
  const QByteArray body = end < 0 ? QByteArray() : rest.mid(end + 1);

  QJsonObject object;
  try {
    object = readReply(status, contentType, body);
  } catch (const ApiException&) {
    return 0;
  }
  fuzz::check(status >= 200 && status <= 299, "only a 2xx reply is read as an answer");
  try {
    MeetingInfo::fromJson(object);
  } catch (const ApiException&) {
  }
  try {
    CreatedMeeting::fromJson(object);
  } catch (const ApiException&) {
  }
  try {
    const JoinPass pass = passFromReply(base, object);
    fuzz::check(
        !base.startsWith(QLatin1StringView("https")) || QUrl(pass.mediaUrl).scheme() == QLatin1StringView("wss"),
        "a pass from an https service keeps its media connection encrypted");
  } catch (const ApiException&) {
  }
  return 0;
}
