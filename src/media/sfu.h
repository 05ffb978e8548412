#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

#include "media.h"

namespace zelvaro::sfu {

using media::MediaKind;
using media::StreamPtr;
using media::TrackPtr;

// Answers that an event handler gives the library, at once or later; each event is answered once.
using Callback = std::function<void()>;
using Errback = std::function<void(std::exception_ptr failure)>;

// The transport needs its DTLS parameters sent to the server before any media flows.
struct ConnectEvent {
  QJsonObject dtlsParameters;
  Callback callback;
  Errback errback;
};

// The library made a producer locally and needs the server's producer id for it.
struct ProduceEvent {
  MediaKind kind;
  QJsonObject rtpParameters;
  QJsonObject appData;
  std::function<void(QString producerId)> callback;
  Errback errback;
};

enum class ConnectionState { New, Connecting, Connected, Failed, Disconnected, Closed };

// What the media engine measured of one direction of a link over its last few seconds; a negative field is not known
// (yet). Consumers report what reaches us from the server; a send transport reports our uplink.
struct LinkReport {
  double lossFraction = -1;  // packets lost after repair could have happened, 0..1
  double roundTripMs = -1;
  int bitrate = -1;        // bits per second received (consumer) or estimated available to send (uplink)
  int layersWanted = -1;   // simulcast layers: the number the sender offers (uplink) or the top one exists (consumer)
  int layersCarried = -1;  // how many of them the link carries now
};

// Own media sent to the server; pausing disables its track, closing leaves the capture track running.
class Producer {
 public:
  virtual ~Producer() = default;
  virtual QString id() const = 0;
  virtual QString source() const = 0;  // "mic", "cam" or "screen", from the produce call
  virtual MediaKind kind() const = 0;
  virtual TrackPtr track() const = 0;
  virtual bool paused() const = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  // Sends `track` (of the same kind, open) from now on in place of the current one, under the same producer: the
  // others see no change but the picture or sound. The track takes the producer's paused state; the old one is left
  // running. Throws MediaError when the track cannot be sent.
  virtual void replaceTrack(TrackPtr track) = 0;
  virtual void close() = 0;
  virtual bool closed() const = 0;
};

// Another participant's media received from the server; closing stops its track.
class Consumer {
 public:
  virtual ~Consumer() = default;
  virtual QString id() const = 0;
  virtual QString producerId() const = 0;
  virtual QString peerId() const = 0;
  virtual MediaKind kind() const = 0;
  virtual StreamPtr stream() const = 0;  // holds the received track, the source a renderer shows
  virtual void close() = 0;
  virtual bool closed() const = 0;
  // The quality of what arrives for this consumer; an engine that measures nothing reports nothing known.
  virtual LinkReport link() const { return {}; }
  // Whether received pictures are decoded: off while nothing shows them. Turned on again, the next keyframe brings the
  // picture back (the engine asks for one). Audio and engines that cannot pause decoding ignore it.
  virtual void setDecoding(bool on) { Q_UNUSED(on); }
};

using ProducerPtr = std::shared_ptr<Producer>;
using ConsumerPtr = std::shared_ptr<Consumer>;

// Told once per producer or consumer a transport creates, after its "produce" event was answered.
using ProducerDelivery = std::function<void(ProducerPtr producer)>;
using ConsumerDelivery = std::function<void(ConsumerPtr consumer)>;

struct ProduceOptions {
  TrackPtr track;
  StreamPtr stream;
  QString source;
  QJsonObject appData;
  QJsonObject codecOptions;  // mediasoup producer codec options; empty for none
  QJsonArray encodings;      // mediasoup RTP encodings; empty for one default encoding
};

struct ConsumeOptions {
  QString id;
  QString producerId;
  MediaKind kind;
  QJsonObject rtpParameters;
  QString peerId;
  QJsonObject appData;
};

// One WebRTC transport of the mediasoup model. Handlers are set by the owner before any produce or consume; the
// library calls them on the owner's event loop. An event the engine queued before close() may still arrive after it.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual QString id() const = 0;

  std::function<void(ConnectEvent)> onConnect = [](ConnectEvent event) { event.errback(nullptr); };
  std::function<void(ConnectionState)> onConnectionStateChange = [](ConnectionState) {};

  // Succeeds once the underlying peer connection exists; fails with MediaError before.
  virtual QCoro::Task<QJsonValue> getStats() = 0;
  // Renegotiates with the server's new ICE credentials ("usernameFragment", "password", "iceLite").
  virtual QCoro::Task<> restartIce(QJsonObject iceParameters) = 0;
  // Closes the transport with its producers and consumers; nothing is raised afterwards.
  virtual void close() = 0;
  virtual bool closed() const = 0;
};

class SendTransport : public Transport {
 public:
  std::function<void(ProduceEvent)> onProduce = [](ProduceEvent event) { event.errback(nullptr); };

  // The quality of our uplink as the engine measures it; nothing known by default.
  virtual LinkReport uplink() const { return {}; }

  // Starts producing; raises "connect" (first time only) and "produce", then delivers the producer. Throws
  // MediaError at once when the library refuses the track or options.
  virtual void produce(ProduceOptions options) = 0;
};

class RecvTransport : public Transport {
 public:
  // Starts consuming; raises "connect" (first time only), then delivers the consumer. Throws MediaError at once when
  // the library refuses the parameters.
  virtual void consume(ConsumeOptions options) = 0;
};

using SendTransportPtr = std::shared_ptr<SendTransport>;
using RecvTransportPtr = std::shared_ptr<RecvTransport>;

// The client side of one connection to a router: loaded with the router's capabilities, it makes the transports.
class Device {
 public:
  virtual ~Device() = default;
  // Fails with MediaError when the capabilities are unusable.
  virtual QCoro::Task<> load(QJsonObject routerRtpCapabilities) = 0;
  virtual bool loaded() const = 0;
  // The device's own RTP capabilities after load: "codecs" and "headerExtensions" in the mediasoup form.
  virtual QJsonObject rtpCapabilities() const = 0;
  virtual bool canProduce(MediaKind kind) const = 0;
  // Made from the server's transport record; throw MediaError when the record is unusable or the device unloaded.
  virtual SendTransportPtr createSendTransport(QJsonObject transportRecord, ProducerDelivery onProducer) = 0;
  virtual RecvTransportPtr createRecvTransport(QJsonObject transportRecord, ConsumerDelivery onConsumer) = 0;
};

// The SFU client library: a fresh device per connection attempt.
class Client {
 public:
  virtual ~Client() = default;
  virtual std::unique_ptr<Device> createDevice() = 0;
};

}  // namespace zelvaro::sfu
