#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace zelvaro::test {

// The local meeting service in a child process with a free port and the inspection endpoint on; stopped when this
// object goes.
class LocalService {
 public:
  // On `host`, inside the network namespace `netns` when one is named.
  explicit LocalService(const QString& host = QStringLiteral("127.0.0.1"), const QString& netns = {});
  ~LocalService();
  // Empty when the service did not come up.
  QString url() const { return url_; }
  QString output() const { return output_; }
  // Freezes or thaws the whole service, as a network that stops carrying anything would.
  void freeze(bool frozen);
  // What the server sees of one meeting: peers with their transports, producers and consumers.
  QJsonObject inspect(const QString& code) const;

 private:
  QProcess process_;
  QString url_;
  mutable QString output_;
};

}  // namespace zelvaro::test
