#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QTest>
#include <memory>

#include "api_types.h"
#include "fake_display.h"
#include "fake_media.h"
#include "fake_media_server.h"
#include "fake_sfu.h"
#include "media_server_script.h"
#include "meeting.h"
#include "test_support.h"

namespace zelvaro {

// Reads and drives the parts of a Meeting that the screens never see.
struct MeetingInspector {
  Meeting& m;

  const std::shared_ptr<Signaling>& signaling() const { return m.signaling_; }
  sfu::ProducerPtr producer(const QString& source) const {
    const auto found = m.producers_.find(source);
    return found == m.producers_.end() ? nullptr : found->second;
  }
  size_t producerCount() const { return m.producers_.size(); }
  bool hasConsumer(const QString& id) const { return m.consumers_.contains(id); }
  QStringList consumerIds() const {
    QStringList ids;
    for (const auto& [id, entry] : m.consumers_)
      ids << id;
    return ids;
  }
  QString consumerPeer(const QString& id) const { return m.consumers_.at(id).peerId; }
  sfu::ConsumerPtr consumer(const QString& id) const { return m.consumers_.at(id).consumer; }
  sfu::ConsumerPtr consumerOf(const QString& peerId, const QString& source) const {
    for (const auto& [id, entry] : m.consumers_)
      if (entry.peerId == peerId && entry.source == source)
        return entry.consumer;
    return nullptr;
  }
  bool hasPendingProducer(const QString& source) const { return m.pendingProducers_.contains(source); }
  int reconnectAttempts() const { return m.reconnectAttempts_; }
  bool leaving() const { return m.leaving_; }
  Person* person(const QString& id) const { return m._person(id); }

  void setRole(const QString& role) { m.role_ = role; }
  void setUnread(int unread) { m.unread_ = unread; }
  void flash(const QString& text) { m._flash(text); }
  void notify(const QString& method, const QJsonValue& data) { m._onNotification(method, data); }
  QCoro::Task<> consume(QString producerId, QString peerId, QString source) {
    return m._consume(producerId, peerId, source);
  }
  void close(std::optional<int> code, std::optional<QString> reason) { m._onClose(m.signaling_.get(), code, reason); }
  QCoro::Task<> restartIce(bool send) {
    return m._restartIce(send ? std::shared_ptr<sfu::Transport>(m.sendTransport_)
                              : std::shared_ptr<sfu::Transport>(m.recvTransport_));
  }
};

}  // namespace zelvaro

namespace zelvaro::test {

// A Meeting wired to a scripted media server and a scripted SFU client, with every pass fetch recorded.
struct MeetingFixture {
  explicit MeetingFixture(media::StreamPtr stream = captureStream(true, true), bool micOn = true, bool camOn = true,
                          Timings timings = fastTimings())
      : script(server),
        sfu(std::make_shared<FakeSfu>()),
        display(std::make_shared<FakeDisplay>()),
        localStream(stream) {
    clock.start();
    meeting = std::make_unique<Meeting>([this] { return fetchPass(); }, stream, micOn, camOn, sfu, display, timings);
    QObject::connect(meeting.get(), &Meeting::changed, [this] {
      ++changes;
      statuses << meeting->status();
    });
  }

  // A pass fetch still held by the gate ends now, while the fixture it reads still exists.
  ~MeetingFixture() {
    meeting.reset();
    if (passGate)
      passGate->fulfil(true);
  }

  QCoro::Task<JoinPass> fetchPass() {
    passTimes << clock.elapsed();
    attemptsAtPass << inspect().reconnectAttempts();
    if (passGate)
      co_await OneShot<bool>::wait(passGate, std::chrono::minutes(1));
    if (failPasses > 0) {
      --failPasses;
      throw ApiException(QStringLiteral("The meeting service is unavailable."));
    }
    co_return JoinPass{token, mediaUrl.isEmpty() ? server.mediaUrl() : mediaUrl, QStringLiteral("Weekly sync")};
  }

  MeetingInspector inspect() const { return MeetingInspector{*meeting}; }
  FakeMediaConnection* connection(int n) const { return server.connections.value(n); }
  QStringList methods(int n = 0) const { return MediaServerScript::methods(*server.connections.value(n)); }

  FakeMediaServer server;
  MediaServerScript script;
  std::shared_ptr<FakeSfu> sfu;
  std::shared_ptr<FakeDisplay> display;
  media::StreamPtr localStream;
  std::unique_ptr<Meeting> meeting;

  QString token = QStringLiteral("token-1");
  QString mediaUrl;    // empty: the fake server's address
  int failPasses = 0;  // the next this many pass fetches fail
  QElapsedTimer clock;
  QList<qint64> passTimes;      // ms since the fixture was made, one per pass fetch
  QList<int> attemptsAtPass;    // the reconnection counter at each pass fetch
  OneShot<bool>::Ptr passGate;  // when set, pass fetches wait for it
  int changes = 0;
  QList<Meeting::Status> statuses;  // the status at each announced change
};

}  // namespace zelvaro::test
