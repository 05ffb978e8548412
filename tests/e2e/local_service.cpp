/*
 * Runs the meeting service script as a child process and learns its address from what the script
 * prints. The merged output is kept for failure messages. freeze() stops and resumes the service
 * and its children with signals, and inspect() fetches one meeting's server-side view over HTTP,
 * collecting any new output along the way.
 */
#include "local_service.h"

#include <sys/prctl.h>

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <csignal>

namespace zelvaro::test {

LocalService::LocalService(const QString& host, const QString& netns) {
  process_.setProcessChannelMode(QProcess::MergedChannels);
  // A test that crashes must not leave the service (and whatever it inherited) running.
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  // Port 0 leaves the choice of port to the service; the address it actually took is read back
  // from its output below.
  QStringList command{QStringLiteral(ZELVARO_SOURCE_DIR "/scripts/service"),
                      QStringLiteral("--host"),
                      host,
                      QStringLiteral("--port"),
                      QStringLiteral("0"),
                      QStringLiteral("--workers"),
                      QStringLiteral("1"),
                      QStringLiteral("--inspect")};
  // `ip netns exec` execs the service in the namespace, so the child stays the service itself.
  if (!netns.isEmpty())
    command = QStringList{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), netns} + command;
  process_.start(command.takeFirst(), command);
  const QRegularExpression ready(QStringLiteral("meeting service on (http://\\S+)"));
  const bool started = QTest::qWaitFor(
      [&] {
        output_ += QString::fromUtf8(process_.readAll());
        const QRegularExpressionMatch match = ready.match(output_);
        if (match.hasMatch())
          url_ = match.captured(1);
        // Polling ends once the address line appears or the child has exited; a child that exits
        // without printing the line leaves url_ empty.
        return !url_.isEmpty() || process_.state() == QProcess::NotRunning;
      },
      30000);
  if (!started)
    output_ += QStringLiteral("\n(no address within 30 s)");
}

LocalService::~LocalService() {
  process_.terminate();
  // Terminating first gives the service up to 5 s to stop on its own before it is killed.
  if (!process_.waitForFinished(5000))
    process_.kill();
}

void LocalService::freeze(bool frozen) {
  // The service script execs node, so the child is the service itself; its mediasoup workers are its children.
  const QString pid = QString::number(process_.processId());
  const QString signal = frozen ? QStringLiteral("-STOP") : QStringLiteral("-CONT");
  // The service's children, found by their parent pid, get the same signal as the service itself.
  QProcess::execute(QStringLiteral("pkill"), {signal, QStringLiteral("-P"), pid});
  ::kill(pid_t(process_.processId()), frozen ? SIGSTOP : SIGCONT);
}

QJsonObject LocalService::inspect(const QString& code) const {
  QNetworkAccessManager network;
  QNetworkReply* reply = network.get(QNetworkRequest(QUrl(url_ + QStringLiteral("/api/inspect/meetings/") + code)));
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // Waits here, running the event loop, until the reply finishes; a body that is not a JSON object
  // gives an empty object.
  loop.exec();
  const QJsonObject seen = QJsonDocument::fromJson(reply->readAll()).object();
  reply->deleteLater();
  output_ += QString::fromUtf8(const_cast<QProcess&>(process_).readAll());
  return seen;
}

}  // namespace zelvaro::test
