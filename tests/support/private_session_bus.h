#pragma once

#include <QProcess>
#include <QString>
#include <QTest>

namespace zelvaro::test {

// A session bus of the test's own (dbus-daemon), so that only the test's fake services answer on it.
class PrivateSessionBus {
 public:
  ~PrivateSessionBus() { stop(); }

  // Starts the daemon and reads its address; false when it cannot.
  bool start() {
    daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    if (!daemon_.waitForStarted(5000) || !QTest::qWaitFor([this] { return daemon_.canReadLine(); }, 5000))
      return false;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return !address_.isEmpty();
  }

  void stop() {
    if (daemon_.state() == QProcess::NotRunning)
      return;
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }

  const QString& address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};

}  // namespace zelvaro::test
