#include "webrtc_recv_transport.h"

#include <QTimer>
#include <algorithm>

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
  if (session_->rtpbin())
    // Connected after webrtcbin's own handler, which applies the last m-line's choice to every SSRC.
    g_signal_connect(session_->rtpbin(), "new-jitterbuffer",
                     G_CALLBACK(+[](GstElement*, GstElement* jitterBuffer, guint session, guint ssrc, gpointer self) {
                       static_cast<WebRtcRecvTransport*>(self)->onJitterBuffer(jitterBuffer, session, ssrc);
                     }),
                     this);
  tuneTimer_.setInterval(std::chrono::seconds(1));
  QObject::connect(&tuneTimer_, &QTimer::timeout, session_.get(), [this] { tuner_.tick(); });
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
  for (const auto& [ssrc, held] : consumers_)
    if (const auto consumer = held.lock())
      consumer->close();
  consumers_.clear();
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
  ConsumerMedia media = checkedConsumerMedia(kindName(options.kind), options.rtpParameters);
  const QString mimeType = media.mimeType();
  if (!canDecode(mimeType))
    throw MediaError(QStringLiteral("This device cannot play %1.").arg(mimeType));
  queue_.add([self = shared_from_this(), options = std::move(options), media = std::move(media)]() mutable {
    return self->runConsume(std::move(options), std::move(media));
  });
}

void WebRtcRecvTransport::standBy() {
  queue_.add([self = shared_from_this()]() -> QCoro::Task<> {
    bool offered = false;
    if (!self->closed_ && !self->connected_)
      co_await self->negotiate(&offered);
  });
}

QCoro::Task<> WebRtcRecvTransport::negotiate(bool* offered) {
  co_await session_->setRemote(GST_WEBRTC_SDP_TYPE_OFFER, recvOffer(session_->record(), media_, ++version_));
  *offered = true;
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
  const QString completed = completedAnswer(QString::fromUtf8(text), media_);
  g_free(text);
  GstSDPMessage* message = nullptr;
  gst_sdp_message_new_from_text(completed.toUtf8().constData(), &message);
  if (!message)
    throw MediaError(QStringLiteral("The media engine could not describe the media it receives."));
  co_await session_->setLocal(
      SessionDescriptionPtr(gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message)));
}

QCoro::Task<> WebRtcRecvTransport::runConsume(sfu::ConsumeOptions options, ConsumerMedia media) {
  if (closed_)
    co_return;
  const QString mimeType = media.mimeType();
  auto consumer =
      std::make_shared<WebRtcConsumer>(options, std::make_shared<ReceivedTrack>(options.kind, mimeType), playout_);
  {
    const std::lock_guard lock(streamsLock_);
    if (options.kind == MediaKind::Video)
      video_.insert(media.ssrc);
    if (options.kind == MediaKind::Video && hasNack(media.rtpParameters))
      repaired_.insert(media.ssrc);
  }
  consumers_[media.ssrc] = consumer;
  media_.push_back(media);
  bool offered = false;
  try {
    co_await negotiate(&offered);
  } catch (...) {
    // An offer that was refused never held the m-line, so the next one leaves it out; one that was taken keeps it
    // (m-lines are never removed).
    if (!offered)
      media_.pop_back();
    consumers_.erase(media.ssrc);
    consumer->close();
    throw;
  }
  if (closed_) {
    consumer->close();
    co_return;
  }
  attachTee(media.ssrc);
  consumer->watchLink([weak = weak_from_this(), ssrc = media.ssrc] {
    const auto self = weak.lock();
    return self && !self->closed_ ? self->tuner_.report(ssrc) : sfu::LinkReport{};
  });
  onConsumer_(consumer);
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
    // A stream nobody consumes (yet): after a while it flows into the tee, which drops it.
    QTimer::singleShot(std::chrono::seconds(2), session_.get(), [weak = weak_from_this(), ssrc] {
      if (const auto self = weak.lock())
        self->release(ssrc);
    });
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

}  // namespace zelvaro::media::gst
