#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace zelvaro::test {

// The local meeting service in a child process on 127.0.0.1 with a free port and the inspection endpoint on; stopped
// when this object goes.
class LocalService {
 public:
  LocalService();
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
