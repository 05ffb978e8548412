#include "webrtc_recv_transport.h"

#include <QCoroTimer>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <vector>

#include "media_error.h"
#include "media_log.h"
#include "producer_parameters.h"
#include "transport_events.h"

namespace zelvaro::media::gst {

namespace {

bool hasNack(const QJsonObject& rtpParameters) {
  const QJsonObject codec = rtpParameters.value(QLatin1StringView("codecs")).toArray().first().toObject();
  for (const QJsonValue& feedback : codec.value(QLatin1StringView("rtcpFeedback")).toArray())
    if (feedback.toObject().value(QLatin1StringView("type")).toString() == QLatin1StringView("nack") &&
        feedback.toObject().value(QLatin1StringView("parameter")).toString().isEmpty())
      return true;
  return false;
}

}  // namespace

WebRtcRecvTransport::WebRtcRecvTransport(TransportRecord record, const WebRtcOptions& options,
                                         std::shared_ptr<PathEstimate> path, sfu::ConsumerDelivery onConsumer,
                                         AudioPlayout* playout)
    : session_(std::make_unique<WebRtcSession>("recv", std::move(record), options)),
      tuner_(std::move(path), options.jitterLatency),
      onConsumer_(std::move(onConsumer)),
      playout_(playout) {
  session_->setObjectName(QStringLiteral("recv"));
  session_->onStateChange = [this](sfu::ConnectionState state) {
    if (!closed_)
      onConnectionStateChange(state);
  };
  session_->streamsOwed = [this] {
    return std::any_of(consumers_.begin(), consumers_.end(), [](const auto& entry) {
      const auto consumer = entry.second.lock();
      return consumer && !consumer->closed();
    });
  };
  g_signal_connect(session_->webrtc(), "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer self) {
                     static_cast<WebRtcRecvTransport*>(self)->onPad(pad);
                   }),
                   this);
  if (session_->rtpbin()) {
    // webrtcbin gives every received stream a FEC decoder, whether or not FEC was negotiated (it is not: the receive
    // capabilities carry no RED or ULPFEC), and rtpbin keeps each one until the transport closes, long after its stream
    // ended. Without webrtcbin's handler rtpbin makes none.
    if (const guint request = g_signal_lookup("request-fec-decoder-full", G_OBJECT_TYPE(session_->rtpbin())))
      g_signal_handlers_disconnect_matched(session_->rtpbin(),
                                           GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA), request, 0,
                                           nullptr, nullptr, session_->webrtc());
    // Connected after webrtcbin's own handler, which applies the last m-line's choice to every SSRC.
    g_signal_connect(session_->rtpbin(), "new-jitterbuffer",
                     G_CALLBACK(+[](GstElement*, GstElement* jitterBuffer, guint session, guint ssrc, gpointer self) {
                       static_cast<WebRtcRecvTransport*>(self)->onJitterBuffer(jitterBuffer, session, ssrc);
                     }),
                     this);
    // A source the RTP session forgot, silent for long or gone with a BYE: what rtpbin made for it stays unless taken
    // out, such as the stream a packet of a consumer closed a moment before started again.
    for (const char* gone : {"on-timeout", "on-bye-timeout"})
      g_signal_connect(session_->rtpbin(), gone, G_CALLBACK(+[](GstElement*, guint, guint ssrc, gpointer self) {
                         static_cast<WebRtcRecvTransport*>(self)->onSourceGone(ssrc);
                       }),
                       this);
  }
  tuneTimer_.setInterval(std::chrono::seconds(1));
  QObject::connect(&tuneTimer_, &QTimer::timeout, session_.get(), [this] {
    tuner_.tick();
    lips_.tick([this](quint32 ssrc) { return tuner_.senderReport(ssrc); },
               playout_ ? playout_->outputLatency() : std::chrono::nanoseconds(0));
  });
  tuneTimer_.start();
}

WebRtcRecvTransport::~WebRtcRecvTransport() {
  close();
}

QCoro::Task<QJsonValue> WebRtcRecvTransport::getStats() {
  return session_->stats();
}

QCoro::Task<> WebRtcRecvTransport::restartIce(QJsonObject iceParameters) {
  return session_->restartIce(std::move(iceParameters));
}

void WebRtcRecvTransport::close() {
  if (closed_)
    return;
  closed_ = true;
  tuneTimer_.stop();
  session_->halt();
  tuner_.clear();
  lips_.clear();
  for (const auto& [ssrc, held] : std::exchange(consumers_, {}))
    if (const auto consumer = held.lock())
      consumer->close();
  session_->close();
  const std::lock_guard lock(streamsLock_);
  for (auto& [ssrc, arrival] : arrivals_)
    if (arrival.entry)
      gst_object_unref(arrival.entry);
  arrivals_.clear();
}

void WebRtcRecvTransport::consume(sfu::ConsumeOptions options) {
  if (closed_)
    throw MediaError(QStringLiteral("The connection is closed."));
  if (consumers_.size() + pending_.size() >= std::size_t(kMaxConsumers)) {
    qCWarning(lcMedia) << "receive transport" << id() << "refuses a consumer beyond" << kMaxConsumers;
    throw MediaError(QStringLiteral("This device cannot receive more than %1 streams at once.").arg(kMaxConsumers));
  }
  ConsumerMedia media = checkedConsumerMedia(kindName(options.kind), options.rtpParameters);
  const QString mimeType = media.mimeType();
  if (!canDecode(mimeType))
    throw MediaError(QStringLiteral("This device cannot play %1.").arg(mimeType));
  pending_.push_back(PendingConsume{std::move(options), std::move(media)});
  if (pending_.size() == 1)
    queue_.add([self = shared_from_this()] { return self->runConsumes(); });
}

void WebRtcRecvTransport::standBy() {
  queue_.add([self = shared_from_this()]() -> QCoro::Task<> {
    bool offered = false;
    if (!self->closed_ && !self->connected_)
      co_await self->negotiate(&offered);
  });
}

QCoro::Task<> WebRtcRecvTransport::negotiate(bool* offered) {
  // The offer and its answer describe the same lines, whatever consumers close in between.
  const std::vector<RecvLine> lines = lines_.lines();
  co_await session_->setRemote(GST_WEBRTC_SDP_TYPE_OFFER, recvOffer(session_->record(), lines, ++version_));
  *offered = true;
  offeredLines_ = int(lines.size()) + 1;
  SessionDescriptionPtr answer = co_await session_->createAnswer();
  if (!connected_) {
    const std::vector<SdpMedia> local = readSdpMedia(answer->sdp);
    if (local.empty())
      throw MediaError(QStringLiteral("The media engine could not describe the media it receives."));
    // Offered actpass, webrtcbin answers active: our side is the DTLS client.
    co_await raiseConnect(*this, dtlsParameters(local.front(), QStringLiteral("client")));
    connected_ = true;
  }
  // The answer stays here (the server takes only our DTLS parameters): it is completed for webrtcbin's own use.
  gchar* text = gst_sdp_message_as_text(answer->sdp);
  const QString completed = completedAnswer(QString::fromUtf8(text), lines);
  g_free(text);
  GstSDPMessage* message = nullptr;
  gst_sdp_message_new_from_text(completed.toUtf8().constData(), &message);
  if (!message)
    throw MediaError(QStringLiteral("The media engine could not describe the media it receives."));
  co_await session_->setLocal(
      SessionDescriptionPtr(gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message)));
  settleTransceivers();
}

void WebRtcRecvTransport::settleTransceivers() {
  // webrtcbin (1.22) answers an m-line whose mid is new with the first transceiver not yet answered whose codecs fit
  // the offer, or else a new transceiver. A receiving transceiver knows no codecs of its own (its pad's peer, our tee,
  // takes anything), so without preferences every m-line taken over would leave one more transceiver behind.
  if (session_->closed())
    return;
  GArray* transceivers = nullptr;
  g_signal_emit_by_name(session_->webrtc(), "get-transceivers", &transceivers);
  if (!transceivers)
    return;
  for (guint i = 0; i < transceivers->len; ++i) {
    auto* transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
    GstCaps* preferred = nullptr;
    GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
    g_object_get(transceiver, "codec-preferences", &preferred, "kind", &kind, nullptr);
    if (preferred)
      gst_caps_unref(preferred);
    else if (kind != GST_WEBRTC_KIND_UNKNOWN) {
      GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING,
                                          kind == GST_WEBRTC_KIND_AUDIO ? "audio" : "video", nullptr);
      g_object_set(transceiver, "codec-preferences", caps, nullptr);
      gst_caps_unref(caps);
    }
  }
  g_array_unref(transceivers);
}

QCoro::Task<> WebRtcRecvTransport::runConsumes() {
  // A participant's sources are consumed together (their replies come in one read): one turn of the event loop lets
  // them share this offer, where each would otherwise wait for the exchange of the one before.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  std::vector<PendingConsume> batch = std::exchange(pending_, {});
  if (closed_)
    co_return;
  struct Made {
    std::shared_ptr<WebRtcConsumer> consumer;
    quint32 ssrc = 0;
    RecvLines::Placement placement;
  };
  std::vector<Made> made;
  for (PendingConsume& pending : batch) {
    const ConsumerMedia& media = pending.media;
    std::shared_ptr<WebRtcConsumer> consumer;
    RecvLines::Placement placement;
    try {
      consumer = std::make_shared<WebRtcConsumer>(
          pending.options, std::make_shared<ReceivedTrack>(pending.options.kind, media.mimeType()), playout_);
      placement = lines_.place(media);
    } catch (const std::exception& e) {
      // One stream that cannot be received leaves the others of its batch alone; its consumer is never delivered.
      qCWarning(lcMedia) << "receive transport" << id() << "cannot take consumer" << pending.options.id << e.what();
      if (consumer)
        consumer->close();
      continue;
    }
    made.push_back(Made{consumer, media.ssrc, placement});
    {
      const std::lock_guard lock(streamsLock_);
      if (pending.options.kind == MediaKind::Video)
        video_.insert(media.ssrc);
      if (pending.options.kind == MediaKind::Video && hasNack(media.rtpParameters))
        repaired_.insert(media.ssrc);
    }
    consumers_[media.ssrc] = consumer;
    lips_.add(media.ssrc, {media.cname, media.clockRate(), consumer->track()});
    consumer->onClosed([weak = weak_from_this(), media] {
      if (const auto self = weak.lock())
        self->forget(media);
    });
  }
  if (made.empty())
    co_return;
  bool offered = false;
  try {
    co_await negotiate(&offered);
  } catch (...) {
    // An offer that was refused never held the m-lines, so the next one leaves them as they were; one that was taken
    // keeps them, closed below, for the next consumers.
    // Taken back latest first, as placed.
    for (auto one = made.rbegin(); one != made.rend(); ++one) {
      if (!offered)
        lines_.unplace(one->placement);
      one->consumer->close();
    }
    throw;
  }
  for (const Made& one : made) {
    if (closed_) {
      one.consumer->close();
      continue;
    }
    attachTee(one.ssrc);
    one.consumer->watchLink([weak = weak_from_this(), ssrc = one.ssrc] {
      const auto self = weak.lock();
      return self && !self->closed_ ? self->tuner_.report(ssrc) : sfu::LinkReport{};
    });
    onConsumer_(one.consumer);
  }
}

void WebRtcRecvTransport::onPad(GstPad* pad) {
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
    return;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  guint ssrc = 0;
  if (caps) {
    gst_structure_get_uint(gst_caps_get_structure(caps, 0), "ssrc", &ssrc);
    gst_caps_unref(caps);
  }
  // Linked at once, in this thread: an unlinked pad would stop the transport's streaming.
  GstElement* tee = gst_element_factory_make("tee", nullptr);
  g_object_set(tee, "allow-not-linked", TRUE, nullptr);
  gst_bin_add(GST_BIN(session_->pipeline()), tee);
  gst_element_sync_state_with_parent(tee);
  GstPad* sink = gst_element_get_static_pad(tee, "sink");
  gst_pad_link(pad, sink);
  const gulong hold = gst_pad_add_probe(
      sink, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; },
      nullptr, nullptr);
  {
    const std::lock_guard lock(streamsLock_);
    arrivals_[ssrc] = Arrival{tee, sink, hold};
  }
  postToUi([weak = weak_from_this(), ssrc] {
    if (const auto self = weak.lock())
      self->attachTee(ssrc);
  });
}

void WebRtcRecvTransport::attachTee(quint32 ssrc) {
  if (closed_)
    return;
  GstElement* tee = nullptr;
  {
    const std::lock_guard lock(streamsLock_);
    const auto found = arrivals_.find(ssrc);
    if (found != arrivals_.end())
      tee = found->second.tee;
  }
  const auto consumer = consumers_.contains(ssrc) ? consumers_[ssrc].lock() : nullptr;
  if (!tee)
    return;
  if (!consumer) {
    qCDebug(lcMedia) << "a received stream no consumer claims, ssrc" << ssrc;
    dropUnclaimed(ssrc);
    return;
  }
  consumer->attach(tee, [weak = weak_from_this()] {
    const auto self = weak.lock();
    return self && !self->closed_;
  });
  release(ssrc);
}

void WebRtcRecvTransport::release(quint32 ssrc) {
  const std::lock_guard lock(streamsLock_);
  const auto found = arrivals_.find(ssrc);
  if (found == arrivals_.end() || !found->second.entry)
    return;
  gst_pad_remove_probe(found->second.entry, found->second.hold);
  gst_object_unref(found->second.entry);
  found->second.entry = nullptr;
}

void WebRtcRecvTransport::onJitterBuffer(GstElement* jitterBuffer, guint session, guint ssrc) {
  bool repaired = false;
  bool video = false;
  {
    const std::lock_guard lock(streamsLock_);
    repaired = repaired_.contains(ssrc);
    video = video_.contains(ssrc);
  }
  g_object_set(jitterBuffer, "do-retransmission", gboolean(repaired), nullptr);
  // A picture starts with a keyframe of many packets in a row: waiting the full latency before the first of them only
  // delays the first picture. Later gaps still get the whole latency to fill.
  if (video)
    g_object_set(jitterBuffer, "faststart-min-packets", 3u, nullptr);
  GObject* rtpSession = nullptr;
  g_signal_emit_by_name(session_->rtpbin(), "get-internal-session", session, &rtpSession);
  tuner_.add(ssrc, jitterBuffer, video, rtpSession);
  if (rtpSession)
    g_object_unref(rtpSession);
}

void WebRtcRecvTransport::onSourceGone(guint ssrc) {
  postToUi([weak = weak_from_this(), ssrc] {
    const auto self = weak.lock();
    if (self && !self->closed_ && !self->consumers_.contains(ssrc))
      self->drop(ssrc);
  });
}

void WebRtcRecvTransport::forget(const ConsumerMedia& media) {
  if (closed_)
    return;
  consumers_.erase(media.ssrc);
  lips_.remove(media.ssrc);
  lines_.close(media.mid);
  {
    const std::lock_guard lock(streamsLock_);
    video_.erase(media.ssrc);
    repaired_.erase(media.ssrc);
  }
  drop(media.ssrc);
}

void WebRtcRecvTransport::dropUnclaimed(quint32 ssrc) {
  QTimer::singleShot(std::chrono::seconds(2), session_.get(), [weak = weak_from_this(), ssrc] {
    const auto self = weak.lock();
    if (self && !self->closed_ && !self->consumers_.contains(ssrc))
      self->drop(ssrc);
  });
}

void WebRtcRecvTransport::drop(quint32 ssrc) {
  tuner_.remove(ssrc);
  Arrival arrival;
  {
    const std::lock_guard lock(streamsLock_);
    const auto found = arrivals_.find(ssrc);
    if (found != arrivals_.end()) {
      arrival = found->second;
      arrivals_.erase(found);
    }
  }
  // Open first: freeing the jitter buffer joins its thread, which may be waiting at the held tee.
  if (arrival.entry) {
    gst_pad_remove_probe(arrival.entry, arrival.hold);
    gst_object_unref(arrival.entry);
  }
  // The RTP session's demultiplexer forgets the SSRC, and rtpbin frees what it made for it: jitter buffer, payload
  // demultiplexer and pad. Nothing flows into the tee after that. Should a late packet come, it starts over and is
  // dropped again.
  std::vector<GstElement*> demuxes;
  forEachElementMadeBy(session_->rtpbin(), "rtpssrcdemux",
                       [&demuxes](GstElement* demux) { demuxes.push_back(GST_ELEMENT(gst_object_ref(demux))); });
  for (GstElement* demux : demuxes) {
    g_signal_emit_by_name(demux, "clear-ssrc", guint(ssrc));
    gst_object_unref(demux);
  }
  if (!arrival.tee)
    return;
  GstPad* entry = gst_element_get_static_pad(arrival.tee, "sink");
  if (GstPad* pad = gst_pad_get_peer(entry)) {
    gst_pad_unlink(pad, entry);
    // webrtcbin leaves the pad of a stream that ended in place, its target gone.
    if (GST_OBJECT_PARENT(pad) == GST_OBJECT(session_->webrtc()))
      gst_element_remove_pad(session_->webrtc(), pad);
    gst_object_unref(pad);
  }
  gst_object_unref(entry);
  gst_element_set_state(arrival.tee, GST_STATE_NULL);
  gst_bin_remove(GST_BIN(session_->pipeline()), arrival.tee);
}

WebRtcRecvTransport::Footprint WebRtcRecvTransport::footprint() const {
  Footprint footprint;
  footprint.offeredLines = offeredLines_;
  if (session_->closed())
    return footprint;
  GArray* transceivers = nullptr;
  g_signal_emit_by_name(session_->webrtc(), "get-transceivers", &transceivers);
  if (transceivers) {
    footprint.transceivers = int(transceivers->len);
    g_array_unref(transceivers);
  }
  GST_OBJECT_LOCK(session_->webrtc());
  footprint.receivedPads = int(session_->webrtc()->numsrcpads);
  GST_OBJECT_UNLOCK(session_->webrtc());
  forEachElementMadeBy(session_->rtpbin(), "rtpjitterbuffer", [&footprint](GstElement*) { ++footprint.jitterBuffers; });
  footprint.records = int(consumers_.size() + tuner_.size());
  const std::lock_guard lock(streamsLock_);
  footprint.records += int(arrivals_.size() + video_.size() + repaired_.size());
  return footprint;
}

}  // namespace zelvaro::media::gst
