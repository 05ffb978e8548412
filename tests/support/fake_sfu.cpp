/*
 * Fakes the SFU client library for tests. FakeSfu creates devices, a loaded device creates send
 * and receive transports that are registered with the FakeSfu, and those transports turn produce
 * and consume calls into producers and consumers after a scripted connect. Every step appends a
 * line to the FakeSfu's shared log. Flags on the FakeSfu (refuseProduce, refuseTransports,
 * deliverProducers, deliverConsumers, statsFailures) choose where a call fails or stops. A
 * transport connects once, on its first produce or consume, by raising onConnect and waiting for
 * the test to answer; work queued meanwhile runs on success and is dropped on failure.
 */
#include "fake_sfu.h"

#include <QJsonArray>
#include <QPointer>
#include <QTimer>

namespace zelvaro::test {

using media::MediaError;
using media::MediaKind;

FakeProducer::FakeProducer(QString id, QString source, media::TrackPtr track)
    : id_(std::move(id)), source_(std::move(source)), track_(std::move(track)) {}

// Pausing disables the underlying track, so the paused flag and the track's enabled state stay in
// step.
void FakeProducer::pause() {
  paused_ = true;
  track_->setEnabled(false);
}

void FakeProducer::resume() {
  paused_ = false;
  track_->setEnabled(true);
}

void FakeProducer::replaceTrack(media::TrackPtr track) {
  // The new track takes the current pause state before it replaces the old one, so a paused
  // producer stays silent across a replacement; the old track is left as it was.
  track->setEnabled(!paused_);
  track_ = std::move(track);
}

// Each consumer carries one stream holding one track, and both ids come from the consume id: id
// "c1" gives stream "stream-c1" and a track "track-c1" of the requested kind.
FakeConsumer::FakeConsumer(const sfu::ConsumeOptions& options)
    : options_(options),
      stream_(std::make_shared<FakeStream>(QStringLiteral("stream-") + options.id,
                                           std::vector<media::TrackPtr>{std::make_shared<FakeTrack>(
                                               QStringLiteral("track-") + options.id, options.kind)})) {}

void FakeConsumer::close() {
  closed_ = true;
  stream_->stopAll();
}

template <typename Base>
FakeTransport<Base>::FakeTransport(FakeSfu& sfu, QJsonObject record, QString direction)
    : record(std::move(record)), direction(std::move(direction)), sfu_(sfu) {}

template <typename Base>
QCoro::Task<QJsonValue> FakeTransport<Base>::getStats() {
  // The first statsFailures calls throw, counted over the transport's whole life: with
  // statsFailures 2, calls one and two fail and the third returns an object holding the transport
  // id.
  ++statsCalls;
  if (statsCalls <= sfu_.statsFailures)
    throw MediaError(QStringLiteral("no peer connection yet"));
  co_return QJsonValue(QJsonObject{{QStringLiteral("transportId"), id()}});
}

template <typename Base>
QCoro::Task<> FakeTransport<Base>::restartIce(QJsonObject iceParameters) {
  iceRestarts.append(iceParameters);
  log(QStringLiteral("restartIce"));
  co_return;
}

template <typename Base>
void FakeTransport<Base>::close() {
  // A second close returns here, so the log shows only one "closed" line, and queued afterConnect
  // work sees closed_ and does nothing.
  if (closed_)
    return;
  closed_ = true;
  QObject::disconnect(&context_, nullptr, nullptr, nullptr);
  log(QStringLiteral("closed"));
}

template <typename Base>
void FakeTransport<Base>::setState(sfu::ConnectionState state) {
  this->onConnectionStateChange(state);
}

template <typename Base>
void FakeTransport<Base>::connectLate() {
  // Raises a connect without touching link_ or the queue, so answering it only logs. The guard
  // lets the test answer after the transport is gone, because a destroyed context_ turns both
  // callbacks into no-ops.
  QPointer<QObject> guard(&context_);
  this->onConnect(sfu::ConnectEvent{QJsonObject{{QStringLiteral("role"), QStringLiteral("client")}},
                                    [this, guard] {
                                      if (guard)
                                        log(QStringLiteral("late connect answered"));
                                    },
                                    [this, guard](std::exception_ptr) {
                                      if (guard)
                                        log(QStringLiteral("late connect failed"));
                                    }});
}

template <typename Base>
void FakeTransport<Base>::afterConnect(std::function<void()> then) {
  // Deferring to the event loop means produce and consume return before any connect event is
  // raised; with context_ as the receiver, the lambda does not run once context_ is destroyed.
  QTimer::singleShot(0, &context_, [this, then = std::move(then)] {
    if (closed_)
      return;
    // The link state decides what happens to the work: it runs now when connected, is dropped
    // after a failed connect, queues behind a connect in flight, or starts a connect when idle.
    // For example, with two produces before any answer, the first starts the connect, the second
    // queues, and one success runs both in order.
    switch (link_) {
      case Link::Connected:
        then();
        return;
      case Link::Failed:
        return;
      case Link::Connecting:
        waiting_.push_back(then);
        return;
      case Link::Idle:
        break;
    }
    link_ = Link::Connecting;
    waiting_.push_back(then);
    log(QStringLiteral("connect"));
    const QJsonObject dtls{{QStringLiteral("role"), QStringLiteral("client")},
                           {QStringLiteral("fingerprints"),
                            QJsonArray{QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("sha-256")},
                                                   {QStringLiteral("value"), QStringLiteral("AB:CD")}}}}};
    // Answers may come late or after close; only the first counts and nothing runs on a closed transport.
    QPointer<QObject> guard(&context_);
    this->onConnect(sfu::ConnectEvent{dtls,
                                      [this, guard] {
                                        // Only the first answer counts: once link_ has left
                                        // Connecting, a repeated success or a late failure is
                                        // ignored.
                                        if (!guard || closed_ || link_ != Link::Connecting)
                                          return;
                                        link_ = Link::Connected;
                                        log(QStringLiteral("connected"));
                                        // The queue is swapped for an empty one first, so the loop
                                        // runs exactly what was waiting when the answer came.
                                        for (const auto& next : std::exchange(waiting_, {}))
                                          next();
                                      },
                                      [this, guard](std::exception_ptr) {
                                        if (!guard || closed_ || link_ != Link::Connecting)
                                          return;
                                        // A failed connect is final for this transport: queued
                                        // work is dropped, and later afterConnect calls return
                                        // without running.
                                        link_ = Link::Failed;
                                        waiting_.clear();
                                        log(QStringLiteral("connect failed"));
                                      }});
  });
}

template <typename Base>
void FakeTransport<Base>::log(const QString& line) {
  sfu_.log << direction + QLatin1Char(' ') + line;
}

// Explicit instantiation for both directions, since the template's members are defined in this
// file.
template class FakeTransport<sfu::SendTransport>;
template class FakeTransport<sfu::RecvTransport>;

FakeSendTransport::FakeSendTransport(FakeSfu& sfu, QJsonObject record, sfu::ProducerDelivery deliver)
    : FakeTransport(sfu, std::move(record), QStringLiteral("send")), deliver_(std::move(deliver)) {}

void FakeSendTransport::produce(sfu::ProduceOptions options) {
  // A refusal throws at once, before anything is recorded or logged.
  if (sfu_.refuseProduce || closed_)
    throw MediaError(QStringLiteral("cannot produce"));
  produced.append(options);
  log(QStringLiteral("produce ") + options.source);
  afterConnect([this, options] {
    // An empty encodings list becomes a single empty encoding.
    QJsonArray encodings = options.encodings.isEmpty() ? QJsonArray{QJsonObject{}} : options.encodings;
    const QJsonObject rtpParameters{{QStringLiteral("mid"), QString::number(produced.size() - 1)},
                                    {QStringLiteral("codecs"), QJsonArray{}},
                                    {QStringLiteral("headerExtensions"), QJsonArray{}},
                                    {QStringLiteral("encodings"), encodings},
                                    {QStringLiteral("rtcp"), QJsonObject{}}};
    QPointer<QObject> guard(&context_);
    onProduce(sfu::ProduceEvent{options.track->kind(), rtpParameters, options.appData,
                                [this, guard, options](QString producerId) {
                                  if (!guard || closed_)
                                    return;
                                  log(QStringLiteral("produced ") + options.source);
                                  // With deliverProducers off, the server's answer is logged but
                                  // no FakeProducer is made, so the client never hears of it.
                                  if (!sfu_.deliverProducers)
                                    return;
                                  auto producer =
                                      std::make_shared<FakeProducer>(producerId, options.source, options.track);
                                  producers.push_back(producer);
                                  deliver_(producer);
                                },
                                [this, guard, options](std::exception_ptr) {
                                  if (guard && !closed_)
                                    log(QStringLiteral("produce failed ") + options.source);
                                }});
  });
}

// Hands a producer straight to the client with no produce, connect or log line; it is not added to
// producers, so close does not close it.
void FakeSendTransport::deliverLate(const QString& producerId, const QString& source, media::TrackPtr track) {
  deliver_(std::make_shared<FakeProducer>(producerId, source, std::move(track)));
}

void FakeSendTransport::close() {
  // Also closes every producer that produce delivered.
  FakeTransport::close();
  for (const auto& producer : producers)
    producer->close();
}

FakeRecvTransport::FakeRecvTransport(FakeSfu& sfu, QJsonObject record, sfu::ConsumerDelivery deliver)
    : FakeTransport(sfu, std::move(record), QStringLiteral("recv")), deliver_(std::move(deliver)) {}

void FakeRecvTransport::consume(sfu::ConsumeOptions options) {
  if (closed_)
    throw MediaError(QStringLiteral("cannot consume"));
  log(QStringLiteral("consume ") + options.id);
  afterConnect([this, options] {
    // A consumer needs no answer from the server: after the connect, one is built straight from
    // the options and delivered, unless deliverConsumers is off.
    if (!sfu_.deliverConsumers)
      return;
    auto consumer = std::make_shared<FakeConsumer>(options);
    consumers.push_back(consumer);
    deliver_(consumer);
  });
}

void FakeRecvTransport::close() {
  FakeTransport::close();
  for (const auto& consumer : consumers)
    consumer->close();
}

namespace {

class FakeDevice : public sfu::Device {
 public:
  explicit FakeDevice(FakeSfu& sfu) : sfu_(sfu) {}

  QCoro::Task<> load(QJsonObject routerRtpCapabilities) override {
    // Capabilities without a codecs array are refused before anything is stored, so the device
    // stays unloaded.
    if (!routerRtpCapabilities.value(QLatin1StringView("codecs")).isArray())
      throw MediaError(QStringLiteral("unusable router capabilities"));
    sfu_.log << QStringLiteral("device load");
    capabilities_ = routerRtpCapabilities;
    loaded_ = true;
    co_return;
  }
  bool loaded() const override { return loaded_; }
  QJsonObject rtpCapabilities() const override { return capabilities_; }
  // Once loaded, every media kind counts as producible.
  bool canProduce(MediaKind) const override { return loaded_; }

  sfu::SendTransportPtr createSendTransport(QJsonObject record, sfu::ProducerDelivery deliver) override {
    check();
    auto transport = std::make_shared<FakeSendTransport>(sfu_, std::move(record), std::move(deliver));
    sfu_.sendTransports.push_back(transport);
    return transport;
  }
  sfu::RecvTransportPtr createRecvTransport(QJsonObject record, sfu::ConsumerDelivery deliver) override {
    check();
    auto transport = std::make_shared<FakeRecvTransport>(sfu_, std::move(record), std::move(deliver));
    sfu_.recvTransports.push_back(transport);
    return transport;
  }

 private:
  // Transports need a loaded device, and refuseTransports makes creation fail even then.
  void check() const {
    if (!loaded_ || sfu_.refuseTransports)
      throw MediaError(QStringLiteral("cannot create a transport"));
  }

  FakeSfu& sfu_;
  QJsonObject capabilities_;
  bool loaded_ = false;
};

}  // namespace

// devicesCreated counts the calls. Each device keeps a reference to this FakeSfu, so the FakeSfu
// must outlive it.
std::unique_ptr<sfu::Device> FakeSfu::createDevice() {
  ++devicesCreated;
  return std::make_unique<FakeDevice>(*this);
}

}  // namespace zelvaro::test
