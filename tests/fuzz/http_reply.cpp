// The meeting service's REST replies: content type, body and status as the network delivers them.
//
// Input: one byte choosing the status of an error reply, the Content-Type header up to the first line feed, then the
// body.
#include <QJsonDocument>
#include <QJsonObject>
#include <array>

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
  constexpr std::array statuses{400, 403, 404, 409, 422, 429, 500, 503};
  const int status = statuses[data[0] % statuses.size()];
  const QByteArray rest = fuzz::bytes(data + 1, size - 1);
  const qsizetype end = rest.indexOf('\n');
  const QByteArray contentType = end < 0 ? rest : rest.left(end);
  const QByteArray body = end < 0 ? QByteArray() : rest.mid(end + 1);

  // As httpExchange reads a reply.
  const QByteArray utf8 = decodeBody(contentType, body).toUtf8();
  errorMessage(status, utf8);
  const QJsonObject object = QJsonDocument::fromJson(utf8).object();
  try {
    MeetingInfo::fromJson(object);
  } catch (const ApiException&) {
  }
  try {
    CreatedMeeting::fromJson(object);
  } catch (const ApiException&) {
  }
  try {
    JoinPass::fromJson(object);
  } catch (const ApiException&) {
  }
  return 0;
}
