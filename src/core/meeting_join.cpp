// Joining and media set-up: one connection attempt, publishing own media and consuming others'.
#include <QCoroTimer>
#include <QUrl>
#include <algorithm>

#include "attempt_guard.h"
#include "detached.h"
#include "meeting.h"
#include "reply_fields.h"
#include "request_window.h"

namespace zelvaro {

using media::MediaError;
using media::MediaKind;

namespace {

// The pass's media address with the token form-encoded as the "token" query parameter.
QUrl signalingUrl(const JoinPass& pass) {
  // Percent-encodes every character except space, then writes spaces as '+', as form encoding
  // does; the token "a b/c" becomes "a+b%2Fc", and a literal '+' is sent as "%2B".
  QByteArray token = QUrl::toPercentEncoding(pass.token, " ");
  token.replace(' ', '+');
  return QUrl(pass.mediaUrl + QStringLiteral("/ws?token=") + QString::fromLatin1(token));
}

QJsonObject micCodecOptions() {
  // Opus in-band forward error correction and discontinuous transmission, both on.
  return {{QStringLiteral("opusFec"), 1}, {QStringLiteral("opusDtx"), 1}};
}

QJsonObject camCodecOptions() {
  // The starting bitrate hint for the camera's encoder.
  return {{QStringLiteral("videoGoogleStartBitrate"), 600}};
}

// Three simulcast layers: quarter, half and full resolution, each with three temporal layers.
QJsonArray camEncodings() {
  QJsonArray encodings;
  // A 1280x720 capture gives 320x180 at up to 150 kbit/s, 640x360 at up to 500 kbit/s and 1280x720
  // at up to 1.2 Mbit/s; "L1T3" is one spatial and three temporal layers per encoding.
  for (const auto& [scale, bitrate] : {std::pair{4.0, 150000}, {2.0, 500000}, {1.0, 1200000}})
    encodings.append(QJsonObject{{QStringLiteral("scaleResolutionDownBy"), scale},
                                 {QStringLiteral("maxBitrate"), bitrate},
                                 {QStringLiteral("scalabilityMode"), QStringLiteral("L1T3")}});
  return encodings;
}

MediaKind sourceKind(const QString& source) {
  // Any source but "mic", "screen" included, is video.
  return source == QLatin1StringView("mic") ? MediaKind::Audio : MediaKind::Video;
}

// How the user calls an own media source.
QString sourceLabel(const QString& source) {
  if (source == QLatin1StringView("mic"))
    return QStringLiteral("microphone");
  if (source == QLatin1StringView("cam"))
    return QStringLiteral("camera");
  return QStringLiteral("screen");
}

MediaError notConnected() {
  return MediaError(QStringLiteral("Not connected to the meeting server."));
}

// Answers a transport's "connect" event through the channel of the attempt that made the transport.
QCoro::Task<> connectOnServer(std::shared_ptr<Signaling> channel, QString transportId, sfu::ConnectEvent event) {
  // Names the transport by the id captured when its handler was installed, not by a current
  // member.
  const OrderedMembers data{{QStringLiteral("transportId"), transportId},
                            {QStringLiteral("dtlsParameters"), event.dtlsParameters}};
  try {
    co_await channel->request(QStringLiteral("connectWebRtcTransport"), data);
  } catch (...) {
    // Any failure, of the request or otherwise, is handed back through errback, so the transport's
    // connection fails instead of waiting for an answer.
    event.errback(std::current_exception());
    co_return;
  }
  // Outside the try, so a throw from the callback itself is never reported a second time through
  // errback.
  event.callback();
}

// Answers the send transport's "produce" event with the server's producer id.
QCoro::Task<> produceOnServer(std::shared_ptr<Signaling> channel, QString transportId, sfu::ProduceEvent event) {
  const OrderedMembers data{{QStringLiteral("transportId"), transportId},
                            {QStringLiteral("kind"), media::kindName(event.kind)},
                            {QStringLiteral("rtpParameters"), event.rtpParameters},
                            {QStringLiteral("appData"), event.appData}};
  QString producerId;
  try {
    // A reply without a string id also fails here and goes to errback.
    const QJsonObject reply = replyObject(co_await channel->request(QStringLiteral("produce"), data));
    producerId = replyString(reply, QLatin1StringView("id"));
  } catch (...) {
    event.errback(std::current_exception());
    co_return;
  }
  event.callback(producerId);
}

}  // namespace

QCoro::Task<> Meeting::start() {
  const QPointer<Meeting> self(this);
  // _connect raises attempt_ before its first await, so this is the number it runs under; a
  // different attempt_ later means a teardown or a reconnection came in between.
  const int attempt = attempt_ + 1;  // the number the first attempt takes
  std::exception_ptr failure;
  try {
    co_await _connect();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Once joined, a connection lost under the first attempt is the reconnection loop's to mend (the loop tore the
    // attempt down), not a failed join.
    const bool recovering = self && joinedOnce_ && attempt_ != attempt && !leaving_ && status_ != Status::Ended;
    // A first join that failed, a destroyed Meeting, or a visit already left or ended: the failure
    // reaches the caller.
    if (!recovering) {
      // A destroyed Meeting has nothing left to close.
      if (self)
        _abandonStart();
      std::rethrow_exception(failure);
    }
  }
  // When recovering, the failure is swallowed and start() completes normally, leaving the rest to
  // the reconnection loop.
  _changed();
}

void Meeting::_abandonStart() {
  // A start failing after leave() or an end closes nothing a second time.
  if (leaving_ || status_ == Status::Ended)
    return;
  // The room shows why joining failed; behind it nothing may go on sending, capturing or reconnecting.
  leaving_ = true;
  _teardown();
  if (localStream_)
    localStream_->stopAll();
  if (screenStream_)
    screenStream_->stopAll();
}

Person Meeting::_newPerson(const QJsonObject& peer) {
  Person person;
  person.id = replyString(peer, QLatin1StringView("id"));
  person.name = replyString(peer, QLatin1StringView("name"));
  const QJsonValue role = peer.value(QLatin1StringView("role"));
  if (role.isString())
    person.role = role.toString();
  // Only a JSON true raises the hand; an absent or non-boolean value means lowered.
  person.handRaised = peer.value(QLatin1StringView("handRaised")) == QJsonValue(true);
  std::optional<QJsonObject> mic;
  std::optional<QJsonObject> cam;
  // Only the first "mic" and the first "cam" producer count; screen producers leave the flags as
  // they are.
  for (const QJsonValue& value : peer.value(QLatin1StringView("producers")).toArray()) {
    const QJsonObject producer = value.toObject();
    const QJsonValue source = producer.value(QLatin1StringView("source"));
    if (source == QJsonValue(QStringLiteral("mic")) && !mic)
      mic = producer;
    if (source == QJsonValue(QStringLiteral("cam")) && !cam)
      cam = producer;
  }
  // With producers [{source:"cam", paused:false}] the person reads as microphone muted, camera on.
  const auto mutedOrAbsent = [](const std::optional<QJsonObject>& producer) {
    return !producer || producer->value(QLatin1StringView("paused")) == QJsonValue(true);
  };
  person.micMuted = mutedOrAbsent(mic);
  person.camOff = mutedOrAbsent(cam);
  return person;
}

QCoro::Task<> Meeting::_connect() {
  // Raised before the first await, so each guard check compares against this attempt; a teardown
  // or a newer attempt raising it meanwhile stops this one at its next check.
  ++attempt_;
  const AttemptGuard guard(this);
  guard.check();
  const JoinPass pass = co_await fetchPass_();
  guard.check();
  const std::shared_ptr<Signaling> channel = co_await Signaling::open(signalingUrl(pass), timings_);
  // A channel opened for an attempt already over is closed at once instead of lingering without
  // handlers.
  if (!guard.current()) {
    channel->close();
    throw AttemptAbandoned();
  }
  signaling_ = channel;
  // The handlers hold a QPointer, so notifications and closes arriving after the Meeting is
  // destroyed do nothing.
  channel->onNotification = [self = QPointer(this)](const QString& method, const QJsonValue& data) {
    if (self)
      self->_onNotification(method, data);
  };
  // The raw pointer lets _onClose tell which attempt's channel closed.
  channel->onClose = [self = QPointer(this), raw = channel.get()](std::optional<int> code,
                                                                  std::optional<QString> reason) {
    if (self)
      self->_onClose(raw, code, reason);
  };

  const std::shared_ptr<sfu::Device> device = sfu_->createDevice();
  device_ = device;
  const QJsonObject routerCapabilities =
      replyObject(co_await channel->request(QStringLiteral("getRouterRtpCapabilities")));
  guard.check();
  // Loaded with the router's capabilities before the transports are made and before its own
  // capabilities are read below.
  co_await device->load(routerCapabilities);
  guard.check();

  // Both transports are asked for before either reply is read.
  QCoro::Task<QJsonValue> sendRecord = channel->request(
      QStringLiteral("createWebRtcTransport"), QJsonObject{{QStringLiteral("direction"), QStringLiteral("send")}});
  QCoro::Task<QJsonValue> recvRecord = channel->request(
      QStringLiteral("createWebRtcTransport"), QJsonObject{{QStringLiteral("direction"), QStringLiteral("recv")}});
  const QJsonObject sendReply = replyObject(co_await std::move(sendRecord));
  // Read in request order; a failure of either request throws here, before any transport exists.
  const QJsonObject recvReply = replyObject(co_await std::move(recvRecord));
  guard.check();

  // Deliveries from an earlier attempt's transport must not settle this attempt's promises.
  const int attempt = guard.attempt();
  // The send transport's deliveries are matched by source; extracting the entry means a second
  // delivery for the same source finds nothing.
  sendTransport_ = device->createSendTransport(sendReply, [self = QPointer(this), attempt](sfu::ProducerPtr producer) {
    if (!self || self->attempt_ != attempt)
      return;
    const auto pending = self->pendingProducers_.extract(producer->source());
    if (!pending.empty())
      pending.mapped()->fulfil(producer);
  });
  // Received consumers are matched by consumer id, the id the consume reply gave.
  recvTransport_ = device->createRecvTransport(recvReply, [self = QPointer(this), attempt](sfu::ConsumerPtr consumer) {
    if (!self || self->attempt_ != attempt)
      return;
    const auto pending = self->pendingConsumers_.extract(consumer->id());
    if (!pending.empty())
      pending.mapped()->fulfil(consumer);
  });
  // A fresh window per attempt, so consumes left over from an earlier attempt hold no turns in
  // this one.
  consumeWindow_ = RequestWindow::create(timings_.consumeWindow);
  _installTransportHandlers(sendTransport_, channel);
  _installTransportHandlers(recvTransport_, channel);
  // The channel is captured, so this transport's produce events go over its own attempt's channel
  // even after signaling_ is replaced.
  sendTransport_->onProduce = [channel, id = sendTransport_->id()](sfu::ProduceEvent event) {
    runDetached(produceOnServer(channel, id, std::move(event)), "produce");
  };

  // The header extensions go along too (beyond the codecs the service needs): with transport-wide sequence numbers
  // the server learns what our downlink carries and picks the layers it sends us by it. A service that ignores them
  // works as before.
  const QJsonObject deviceCapabilities = device->rtpCapabilities();
  // Only the codecs, and the header extensions when present, are sent; any other capability fields
  // stay behind.
  QJsonObject capabilities{{QStringLiteral("codecs"), deviceCapabilities.value(QLatin1StringView("codecs"))}};
  if (deviceCapabilities.contains(QLatin1StringView("headerExtensions")))
    capabilities.insert(QStringLiteral("headerExtensions"),
                        deviceCapabilities.value(QLatin1StringView("headerExtensions")));
  const QJsonObject joinData{{QStringLiteral("rtpCapabilities"), capabilities}};
  const QJsonObject joined = replyObject(co_await channel->request(QStringLiteral("join"), joinData));
  guard.check();
  const QJsonObject you = replyObject(joined.value(QLatin1StringView("you")));
  const QString myId = replyString(you, QLatin1StringView("id"));
  const QString myName = replyString(you, QLatin1StringView("name"));
  const QString role = replyString(you, QLatin1StringView("role"));
  // A participant listed again is the one listed first: only the first record counts, its producers consumed once.
  QList<QJsonObject> peers;
  QList<Person> people;
  const QJsonArray records = replyArray(joined.value(QLatin1StringView("peers")));
  for (const QJsonValue& value : records) {
    const QJsonObject peer = replyObject(value);
    Person person = _newPerson(peer);
    // Records A, B, A again: the second A is skipped, so neither its person nor its producers
    // count.
    if (std::ranges::any_of(people, [&](const Person& listed) { return listed.id == person.id; }))
      continue;
    peers.append(peer);
    people.append(std::move(person));
  }

  // Every field of the model is set together only after the last reply was read, so a failure
  // earlier leaves the previous values in place.
  myId_ = myId;
  myName_ = myName;
  role_ = role;
  title_ = pass.meetingTitle;
  people_ = people;
  status_ = Status::Joined;
  joinedOnce_ = true;
  reconnectAttempts_ = 0;
  // Link rating runs only while joined.
  linkPoll_.start(timings_.linkPoll);
  // Announced before any media is set up, so the room appears while tracks are still arriving.
  _changed();
  // A new connection starts with the hand down on the server.
  if (handRaised_)
    runDetached(_tell(channel, QStringLiteral("setHand"), QJsonObject{{QStringLiteral("raised"), true}}), "setHand");

  // Publishing starts here and runs alongside the consumes, and is awaited only after all of them.
  QCoro::Task<> publishing = _publishLocal();
  std::vector<QCoro::Task<>> consuming;
  for (const QJsonObject& peer : peers) {
    const QString peerId = peer.value(QLatin1StringView("id")).toString();
    for (const QJsonValue& value : peer.value(QLatin1StringView("producers")).toArray()) {
      const QJsonObject producer = value.toObject();
      const QJsonValue source = producer.value(QLatin1StringView("source"));
      // A producer without a string source is taken for a camera.
      consuming.push_back(_consume(producer.value(QLatin1StringView("id")).toString(), peerId,
                                   source.isString() ? source.toString() : QStringLiteral("cam")));
    }
  }
  // All consumes are already under way; awaiting them in order only collects their ends, and one
  // failure stops none of the others.
  for (QCoro::Task<>& consume : consuming) {
    try {
      co_await std::move(consume);
    } catch (const std::exception&) {
      // A participant's media that cannot be received does not fail the join.
    }
  }
  co_await std::move(publishing);
  guard.check();
  // Detached, so _connect finishes without waiting for the share to come back.
  runDetached(_restoreShare(), "restoring the screen share");
}

void Meeting::_installTransportHandlers(std::shared_ptr<sfu::Transport> transport, std::shared_ptr<Signaling> channel) {
  transport->onConnect = [channel, id = transport->id()](sfu::ConnectEvent event) {
    runDetached(connectOnServer(channel, id, std::move(event)), "connectWebRtcTransport");
  };
  // attempt_ is read at install time, after _connect raised it, so it holds this attempt's number.
  transport->onConnectionStateChange = [self = QPointer(this), attempt = attempt_,
                                        weak = std::weak_ptr<sfu::Transport>(transport)](sfu::ConnectionState state) {
    // Only Disconnected and Failed lead to an ICE restart; every other state is ignored.
    if (state != sfu::ConnectionState::Disconnected && state != sfu::ConnectionState::Failed)
      return;
    // A late change of an earlier attempt's transport is no news about the current connection.
    if (!self || self->attempt_ != attempt)
      return;
    runDetached(self->_restartIce(weak), "restartIce");
  };
}

QCoro::Task<> Meeting::_waitReady(std::shared_ptr<sfu::Transport> transport) {
  const int tries = timings_.transportReadinessTries;
  const std::chrono::milliseconds interval = timings_.transportReadinessInterval;
  // A successful getStats counts as ready; with 5 tries at 200 ms there are at most 5 calls and 4
  // sleeps, about 800 ms, after which it returns whether ready or not.
  for (int tried = 1;; ++tried) {
    bool ready = true;
    try {
      co_await transport->getStats();
    } catch (const std::exception&) {
      ready = false;
    }
    if (ready || tried >= tries)
      co_return;
    co_await QCoro::sleepFor(interval);
  }
}

QCoro::Task<> Meeting::_publishLocal() {
  const AttemptGuard guard(this);
  co_await _waitReady(sendTransport_);
  guard.check();
  // Read after the wait, so a stream swapped in by useLocalStream meanwhile is the one published.
  const media::StreamPtr stream = localStream_;
  if (!stream)
    co_return;
  // Microphone first, then camera, one at a time; a kind the stream lacks is skipped.
  for (const QString& source : {QStringLiteral("mic"), QStringLiteral("cam")})
    if (const media::TrackPtr track = stream->firstOf(sourceKind(source))) {
      co_await _publishTrack(track, stream, source);
      guard.check();
    }
}

QCoro::Task<> Meeting::_publishTrack(media::TrackPtr track, media::StreamPtr stream, QString source) {
  const AttemptGuard guard(this);
  const bool camera = source == QLatin1StringView("cam");
  // Chosen into locals first: GCC 12 destroys a conditional's temporary twice inside a co_await's arguments.
  const QJsonObject codecOptions = camera ? camCodecOptions() : micCodecOptions();
  const QJsonArray encodings = camera ? camEncodings() : QJsonArray{};
  const sfu::ProducerPtr producer = co_await _produce(track, stream, source, codecOptions, encodings);
  guard.check();
  // Stored before pausing, since _pause finds the producer through producers_; a toggle that is
  // off leaves it paused right after production.
  producers_[source] = producer;
  if (!(camera ? camOn_ : micOn_))
    co_await _pause(source);
}

QCoro::Task<sfu::ProducerPtr> Meeting::_produce(media::TrackPtr track, media::StreamPtr stream, QString source,
                                                QJsonObject codecOptions, QJsonArray encodings) {
  // Fails before anything is registered or produced.
  if (!sendTransport_)
    throw notConnected();
  const AttemptGuard guard(this);
  const auto pending = OneShot<sfu::ProducerPtr>::create();
  // Registered before produce() is called, so a delivery made during that call already finds it.
  pendingProducers_[source] = pending;
  sendTransport_->produce(sfu::ProduceOptions{track, stream, source, QJsonObject{{QStringLiteral("source"), source}},
                                              codecOptions, encodings});
  const std::optional<sfu::ProducerPtr> producer =
      co_await OneShot<sfu::ProducerPtr>::wait(pending, timings_.mediaDelivered);
  guard.check();
  if (!producer)
    throw MediaError(QStringLiteral("Couldn't start sending your %1.").arg(sourceLabel(source)));
  co_return *producer;
}

QCoro::Task<> Meeting::_consume(QString producerId, QString peerId, QString source) {
  if (!recvTransport_)
    throw notConnected();
  const AttemptGuard guard(this);
  // The transport, channel and window are taken at the start, so the awaits below keep using this
  // attempt's objects even when the members change.
  const sfu::RecvTransportPtr transport = recvTransport_;
  const std::shared_ptr<Signaling> channel = signaling_;
  const RequestWindow::Ptr window = consumeWindow_;
  co_await _waitReady(transport);
  guard.check();
  // A few at a time: joining a large meeting would otherwise send more requests at once than a server queues.
  const RequestWindow::Turn turn = co_await RequestWindow::enter(window);
  guard.check();
  const OrderedMembers consumeData{{QStringLiteral("transportId"), transport->id()},
                                   {QStringLiteral("producerId"), producerId}};
  QJsonObject reply;
  // Only a refusal is retried, each wait longer than the one before: with consumeRetry 250 ms and
  // 3 tries, a refusal waits 250 ms, a second waits 500 ms and a third is rethrown; other failures
  // end it at once.
  for (int tried = 1;; ++tried) {
    bool refused = false;
    try {
      reply = replyObject(co_await channel->request(QStringLiteral("consume"), consumeData));
    } catch (const SignalingRefusal&) {
      // A busy server refuses for load; a later try usually gets through.
      if (tried >= timings_.consumeTries)
        throw;
      refused = true;
    }
    guard.check();
    if (!refused)
      break;
    co_await QCoro::sleepFor(timings_.consumeRetry * tried);
    guard.check();
  }
  const QString id = replyString(reply, QLatin1StringView("id"));
  const QString kind = replyString(reply, QLatin1StringView("kind"));
  // A kind other than audio or video makes the whole reply unusable.
  if (kind != media::kindName(MediaKind::Audio) && kind != media::kindName(MediaKind::Video))
    throw unexpectedSignalingReply();
  const sfu::ConsumeOptions options{
      id,
      replyString(reply, QLatin1StringView("producerId")),
      kind == media::kindName(MediaKind::Audio) ? MediaKind::Audio : MediaKind::Video,
      replyObject(reply.value(QLatin1StringView("rtpParameters"))),
      peerId,
      QJsonObject{{QStringLiteral("peerId"), peerId}, {QStringLiteral("source"), source}}};
  const bool producerPaused = reply.value(QLatin1StringView("producerPaused")) == QJsonValue(true);

  const auto pending = OneShot<sfu::ConsumerPtr>::create();
  // Registered before consume(), so a delivery made during that call already finds it.
  pendingConsumers_[id] = pending;
  transport->consume(options);
  const std::optional<sfu::ConsumerPtr> consumer =
      co_await OneShot<sfu::ConsumerPtr>::wait(pending, timings_.mediaDelivered);
  guard.check();
  if (!consumer)
    throw MediaError(QStringLiteral("Couldn't receive a participant's media."));
  consumers_[id] = ConsumerEntry{*consumer, peerId, source};
  // A demand set before this camera arrived is applied now, and the debounce timer sends its layer
  // request.
  if (source == QLatin1StringView("cam") && videoDemands_.contains(peerId)) {
    (*consumer)->setDecoding(videoDemands_[peerId].shown);
    layerDebounce_.start();
  }
  // A participant who left meanwhile is not in people_: the consumer stays recorded, and nothing
  // is announced.
  if (Person* person = _person(peerId)) {
    if (source == QLatin1StringView("cam")) {
      person->camStream = (*consumer)->stream();
      person->camOff = producerPaused;
    } else if (source == QLatin1StringView("screen")) {
      person->screenStream = (*consumer)->stream();
    } else if (source == QLatin1StringView("mic")) {
      person->micMuted = producerPaused;
    }
    _changed();
  }
  const QJsonObject resumeData{{QStringLiteral("consumerId"), id}};
  // Resumed last, once the consumer is recorded and the person updated; a failure here reaches the
  // caller, which during the join ignores it.
  co_await channel->request(QStringLiteral("resumeConsumer"), resumeData);
}

}  // namespace zelvaro
