#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "fake_media.h"
#include "sfu.h"

namespace zelvaro::test {

class FakeSfu;

class FakeProducer : public sfu::Producer {
 public:
  FakeProducer(QString id, QString source, media::TrackPtr track);
  QString id() const override { return id_; }
  QString source() const override { return source_; }
  media::MediaKind kind() const override { return track_->kind(); }
  media::TrackPtr track() const override { return track_; }
  bool paused() const override { return paused_; }
  void pause() override;
  void resume() override;
  void replaceTrack(media::TrackPtr track) override;
  void close() override { closed_ = true; }
  bool closed() const override { return closed_; }

 private:
  QString id_;
  QString source_;
  media::TrackPtr track_;
  bool paused_ = false;
  bool closed_ = false;
};

class FakeConsumer : public sfu::Consumer {
 public:
  explicit FakeConsumer(const sfu::ConsumeOptions& options);
  QString id() const override { return options_.id; }
  QString producerId() const override { return options_.producerId; }
  QString peerId() const override { return options_.peerId; }
  media::MediaKind kind() const override { return options_.kind; }
  media::StreamPtr stream() const override { return stream_; }
  void close() override;
  bool closed() const override { return closed_; }
  sfu::LinkReport link() const override { return linkReport; }
  void setDecoding(bool on) override { decoding = on; }
  const sfu::ConsumeOptions& options() const { return options_; }

  sfu::LinkReport linkReport;  // what the engine would measure of this consumer now; nothing known by default
  bool decoding = true;

 private:
  sfu::ConsumeOptions options_;
  media::StreamPtr stream_;
  bool closed_ = false;
};

// What both fake transports share: the "connect" event before the first media, scripted statistics, state changes.
template <typename Base>
class FakeTransport : public Base {
 public:
  FakeTransport(FakeSfu& sfu, QJsonObject record, QString direction);
  QString id() const override { return record.value(QLatin1StringView("id")).toString(); }
  QCoro::Task<QJsonValue> getStats() override;
  QCoro::Task<> restartIce(QJsonObject iceParameters) override;
  void close() override;
  bool closed() const override { return closed_; }

  // Raises "connectionstatechange" now, as the peer connection would at any moment; also after close, as a late
  // event would.
  void setState(sfu::ConnectionState state);
  // Raises "connect" now, also after close, as an event the engine queued earlier would arrive; logs the answer.
  void connectLate();

  const QJsonObject record;
  const QString direction;  // "send" or "recv", the prefix of this transport's lines in the log
  int statsCalls = 0;
  QList<QJsonObject> iceRestarts;

 protected:
  // Runs `then` once the transport is connected, raising "connect" first if nobody did yet; on the event loop.
  void afterConnect(std::function<void()> then);
  void log(const QString& line);

  FakeSfu& sfu_;
  QObject context_;  // deferred steps die with the transport
  bool closed_ = false;

 private:
  enum class Link { Idle, Connecting, Connected, Failed };
  Link link_ = Link::Idle;
  std::vector<std::function<void()>> waiting_;
};

class FakeSendTransport : public FakeTransport<sfu::SendTransport> {
 public:
  FakeSendTransport(FakeSfu& sfu, QJsonObject record, sfu::ProducerDelivery deliver);
  void produce(sfu::ProduceOptions options) override;
  void close() override;
  sfu::LinkReport uplink() const override { return uplinkReport; }
  // Delivers a producer now, also after close, as a delivery the engine queued earlier would arrive.
  void deliverLate(const QString& producerId, const QString& source, media::TrackPtr track);

  std::vector<std::shared_ptr<FakeProducer>> producers;  // every producer delivered, in order
  QList<sfu::ProduceOptions> produced;                   // every produce call, in order
  sfu::LinkReport uplinkReport;                          // what the engine would measure of the uplink now

 private:
  sfu::ProducerDelivery deliver_;
};

class FakeRecvTransport : public FakeTransport<sfu::RecvTransport> {
 public:
  FakeRecvTransport(FakeSfu& sfu, QJsonObject record, sfu::ConsumerDelivery deliver);
  void consume(sfu::ConsumeOptions options) override;
  void close() override;

  std::vector<std::shared_ptr<FakeConsumer>> consumers;  // every consumer delivered, in order

 private:
  sfu::ConsumerDelivery deliver_;
};

// A scripted SFU client library. Every device and transport it makes stays reachable for the test, also after its
// owner let go of it, so late events of an old transport can be raised.
class FakeSfu : public sfu::Client {
 public:
  std::unique_ptr<sfu::Device> createDevice() override;

  // The script, read when the step happens.
  int statsFailures = 0;          // each transport's statistics fail this many times before they succeed
  bool deliverProducers = true;   // false: "produce" is answered but no producer is ever delivered
  bool deliverConsumers = true;   // false: no consumer is ever delivered
  bool refuseProduce = false;     // produce throws at once
  bool refuseTransports = false;  // the device throws when asked for a transport

  // One line per step, e.g. "device load", "send connect", "send produce mic", "recv consume c-1", "send closed".
  QStringList log;
  int devicesCreated = 0;
  std::vector<std::shared_ptr<FakeSendTransport>> sendTransports;
  std::vector<std::shared_ptr<FakeRecvTransport>> recvTransports;
};

}  // namespace zelvaro::test
