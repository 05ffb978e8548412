/*
 * Records every HTTP request to a loopback QHttpServer and answers it with whatever the test's
 * handler returns. No routes are added, so the missing handler receives every request.
 */
#include "fake_meeting_service.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>

namespace zelvaro::test {

FakeMeetingService::FakeMeetingService() {
  server_.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    RecordedRequest recorded;
    // The method enum's key name in upper case, e.g. Get becomes "GET".
    recorded.method =
        QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method()))).toUpper();
    recorded.path = request.url().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
    for (const auto& [name, value] : request.headers())
      recorded.headers.insert(name.toLower(), value);
    recorded.body = request.body();
    requests.append(recorded);
    const CannedReply reply = handler(recorded);
    responder.write(reply.body, {{"Content-Type", reply.contentType}},
                    static_cast<QHttpServerResponder::StatusCode>(reply.status));
  });
  // Port 0 asks the system for a free port; listen returns the one chosen, which address()
  // reports.
  port_ = server_.listen(QHostAddress::LocalHost, 0);
}

QString FakeMeetingService::address() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

}  // namespace zelvaro::test
