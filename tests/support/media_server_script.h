#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <functional>

#include "fake_media_server.h"

namespace zelvaro::test {

// Answers the join-time methods on every connection of a FakeMediaServer with mediasoup-shaped payloads.
class MediaServerScript {
 public:
  explicit MediaServerScript(FakeMediaServer& server);

  QJsonObject you{{QStringLiteral("id"), QStringLiteral("me")},
                  {QStringLiteral("name"), QStringLiteral("Ann")},
                  {QStringLiteral("role"), QStringLiteral("participant")}};
  QJsonArray peers;       // peer records of the join reply
  QSet<QString> failing;  // methods answered with the error "<method> refused"
  QSet<QString> silent;   // methods never answered
  // Runs first for every request; returns true when it has dealt with the request itself.
  std::function<bool(FakeMediaConnection&, const QJsonObject& request)> intercept;

  // The standard reply to a request, for an intercept that answers late.
  QJsonValue answer(const QJsonObject& request);

  static QJsonObject routerCapabilities();
  static QJsonObject transportRecord(const QString& id);
  // A peer record with producers given as (id, source, paused); an empty source leaves the key out.
  static QJsonObject peer(const QString& id, const QString& name,
                          const QList<std::tuple<QString, QString, bool>>& producers);

  // The methods a connection received, in order.
  static QStringList methods(const FakeMediaConnection& connection);
  // The "data" of the n-th request of that method on the connection.
  static QJsonObject dataOf(const FakeMediaConnection& connection, const QString& method, int n = 0);

 private:
  QJsonObject producerRecord(const QString& producerId) const;
  int transports_ = 0;
};

}  // namespace zelvaro::test
