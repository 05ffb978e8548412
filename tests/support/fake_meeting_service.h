#pragma once

#include <QByteArray>
#include <QHttpServer>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>

namespace zelvaro::test {

// One request as the fake service received it.
struct RecordedRequest {
  QByteArray method;
  QString path;                          // as sent, percent-encoding kept
  QMap<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
};

struct CannedReply {
  int status = 200;
  QByteArray body = "{}";
  QByteArray contentType = "application/json";
};

// The meeting service's REST side on 127.0.0.1 for ordinary replies: every request is recorded and answered by
// `handler`. Replies that hang or trickle come from RawHttpServer instead.
class FakeMeetingService {
 public:
  FakeMeetingService();

  QString address() const;  // "http://127.0.0.1:<port>"

  std::function<CannedReply(const RecordedRequest&)> handler = [](const RecordedRequest&) {
    return CannedReply{404, R"({"errors":{"meeting":["not found"]}})"};
  };
  QList<RecordedRequest> requests;

 private:
  QHttpServer server_;
  quint16 port_ = 0;
};

}  // namespace zelvaro::test
