#include "webrtc_send_transport.h"

#include <gst/rtp/rtp.h>

#include <QRandomGenerator>
#include <QUuid>
#include <algorithm>

#include "audio_repeater.h"
#include "media_error.h"
#include "media_log.h"
#include "one_shot.h"
#include "producer_parameters.h"
#include "remote_sdp.h"
#include "transport_events.h"

namespace zelvaro::media::gst {

namespace {

constexpr guint64 kSenderReportInterval = GST_SECOND;

guint32 newSsrc() {
  guint32 ssrc = 0;
  while (ssrc == 0)
    ssrc = QRandomGenerator::global()->generate();
  return ssrc;
}

const SdpMedia* mediaWithMid(const std::vector<SdpMedia>& all, const QString& mid) {
  for (const SdpMedia& media : all)
    if (media.mid == mid)
      return &media;
  return nullptr;
}

}  // namespace

WebRtcSendTransport::WebRtcSendTransport(TransportRecord record, std::shared_ptr<const DeviceCapabilities> capabilities,
                                         const WebRtcOptions& options, std::shared_ptr<PathEstimate> path,
                                         sfu::ProducerDelivery onProducer)
    : session_(std::make_unique<WebRtcSession>("send", std::move(record), options)),
      rate_(std::move(path)),
      capabilities_(std::move(capabilities)),
      onProducer_(std::move(onProducer)),
      cname_(QUuid::createUuid().toString(QUuid::Id128).left(16)) {
  session_->setObjectName(QStringLiteral("send"));
  allowRepeatedPackets(session_->pipeline());
  session_->onStateChange = [this](sfu::ConnectionState state) {
    if (!closed_)
      onConnectionStateChange(state);
  };
  session_->streamsOwed = [this] {
    return std::any_of(producers_.begin(), producers_.end(), [](const std::weak_ptr<WebRtcProducer>& held) {
      const auto producer = held.lock();
      return producer && !producer->closed();
    });
  };
}

WebRtcSendTransport::~WebRtcSendTransport() {
  close();
}

QCoro::Task<QJsonValue> WebRtcSendTransport::getStats() {
  return session_->stats();
}

QCoro::Task<> WebRtcSendTransport::restartIce(QJsonObject iceParameters) {
  return session_->restartIce(std::move(iceParameters));
}

void WebRtcSendTransport::close() {
  if (closed_)
    return;
  closed_ = true;
  rate_.stop();
  session_->halt();
  for (const std::weak_ptr<WebRtcProducer>& held : producers_)
    if (const auto producer = held.lock())
      producer->close();
  producers_.clear();
  {
    const std::lock_guard lock(chainsLock_);
    for (const auto& chain : chains_)
      chain->remove();
    chains_.clear();
  }
  session_->close();
}

ChainPlan WebRtcSendTransport::planFor(const sfu::ProduceOptions& options) const {
  const MediaKind kind = options.track->kind();
  const QJsonObject& codec = kind == MediaKind::Audio ? capabilities_->sendAudioCodec : capabilities_->sendVideoCodec;
  const QJsonArray& extensions = capabilities_->routerHeaderExtensions;
  ChainPlan plan;
  plan.kind = kind;
  plan.screen = options.source == QLatin1StringView("screen");
  plan.payloadType = codec.value(QLatin1StringView("preferredPayloadType")).toInt();
  plan.mid = QString::number(nextMid_);
  plan.midExtension = headerExtensionId(extensions, kind, QLatin1StringView(kMidExtension));
  plan.transportSequenceExtension = headerExtensionId(extensions, kind, QLatin1StringView(kTransportSequenceExtension));
  if (kind == MediaKind::Audio)
    plan.audioLevelExtension = headerExtensionId(extensions, kind, QLatin1StringView(kAudioLevelExtension));
  else
    plan.ridExtension = headerExtensionId(extensions, kind, QLatin1StringView(kRidExtension));
  if (kind == MediaKind::Video)
    plan.repairedRidExtension = headerExtensionId(extensions, kind, QLatin1StringView(kRepairedRidExtension));
  const qsizetype layers = kind == MediaKind::Video ? std::max<qsizetype>(1, options.encodings.size()) : 1;
  for (qsizetype i = 0; i < layers; ++i) {
    const QJsonObject encoding = options.encodings.at(i).toObject();
    LayerPlan layer;
    if (layers > 1)
      layer.rid = QStringLiteral("r%1").arg(i);
    layer.scaleDown = encoding.value(QLatin1StringView("scaleResolutionDownBy")).toDouble(1.0);
    layer.maxBitrate = encoding.value(QLatin1StringView("maxBitrate")).toInt(0);
    layer.temporalLayers =
        encoding.value(QLatin1StringView("scalabilityMode")).toString().endsWith(QLatin1StringView("T3"));
    layer.ssrc = newSsrc();
    if (kind == MediaKind::Video)
      layer.rtxSsrc = newSsrc();
    plan.layers.push_back(layer);
  }
  return plan;
}

void WebRtcSendTransport::produce(sfu::ProduceOptions options) {
  if (closed_)
    throw MediaError(QStringLiteral("The connection is closed."));
  if (!options.track || options.track->stopped())
    throw MediaError(QStringLiteral("The track has ended."));
  const MediaKind kind = options.track->kind();
  const QJsonObject& codec = kind == MediaKind::Audio ? capabilities_->sendAudioCodec : capabilities_->sendVideoCodec;
  if (codec.isEmpty())
    throw MediaError(kind == MediaKind::Audio
                         ? QStringLiteral("The meeting server cannot take audio from this device.")
                         : QStringLiteral("The meeting server cannot take video from this device."));
  if (kind == MediaKind::Video && options.encodings.size() > 1 &&
      headerExtensionId(capabilities_->routerHeaderExtensions, kind, QLatin1StringView(kRidExtension)) == 0)
    throw MediaError(QStringLiteral("The meeting server cannot take simulcast video."));
  ChainPlan plan = planFor(options);
  ++nextMid_;
  queue_.add([self = shared_from_this(), options = std::move(options), plan = std::move(plan)]() mutable {
    return self->runProduce(std::move(options), std::move(plan));
  });
}

QCoro::Task<> WebRtcSendTransport::runProduce(sfu::ProduceOptions options, ChainPlan plan) {
  if (closed_)
    co_return;
  auto chain = std::make_shared<ProducerChain>(session_->pipeline(), plan);
  {
    const std::lock_guard lock(chainsLock_);
    chains_.push_back(chain);
  }
  const auto forget = [this, chain] {
    rate_.remove(chain);
    chain->remove();
    const std::lock_guard lock(chainsLock_);
    std::erase(chains_, chain);
  };
  GstCaps* caps = chain->offerCaps();
  GstPadTemplate* sinkTemplate =
      gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(session_->webrtc()), "sink_%u");
  GstPad* sink = gst_element_request_pad(session_->webrtc(), sinkTemplate, nullptr, caps);
  if (!sink || gst_pad_link(chain->output(), sink) != GST_PAD_LINK_OK) {
    gst_caps_unref(caps);
    if (sink)
      gst_object_unref(sink);
    forget();
    throw MediaError(QStringLiteral("The media engine could not add a stream."));
  }
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(sink, "transceiver", &transceiver, nullptr);
  gst_object_unref(sink);
  if (transceiver) {
    // Retransmission for every video layer (each one's repair stream is ours to map, see mapRepairStreams); the router
    // has no audio rtx: audio is sent again on its own stream by its chain (AudioRepeater).
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "do-nack",
                 gboolean(plan.kind == MediaKind::Video), "codec-preferences", caps, nullptr);
    gst_object_unref(transceiver);
  }
  gst_caps_unref(caps);
  // Shaped before the first frame: layers the estimate does not cover never send one.
  rate_.add(options.source, chain);
  std::unique_ptr<MediaBridge> bridge = bridgeIntoChain(options.track, chain);
  if (!bridge) {
    forget();
    throw MediaError(QStringLiteral("The track has ended."));
  }
  try {
    SessionDescriptionPtr offer = co_await session_->createOffer();
    const std::vector<SdpMedia> local = readSdpMedia(offer->sdp);
    const SdpMedia* media = mediaWithMid(local, plan.mid);
    if (!media)
      throw MediaError(QStringLiteral("The media engine could not describe the media it sends."));
    const SdpMedia described = *media;
    co_await session_->setLocal(std::move(offer));
    if (!connected_) {
      // The server's side of the answer is DTLS passive, so ours is the client.
      co_await raiseConnect(*this, dtlsParameters(described, QStringLiteral("client")));
      connected_ = true;
    }
    co_await session_->setRemote(
        GST_WEBRTC_SDP_TYPE_ANSWER,
        sendAnswer(session_->record(), local, capabilities_->routerCodecs, capabilities_->routerHeaderExtensions));
    setUpRtpSession();
    mapRepairStreams();
    rate_.attach(session_->rtpbin());
    const QJsonObject rtpParameters = producerRtpParameters(described, plan, options.codecOptions, options.encodings,
                                                            capabilities_->routerHeaderExtensions, cname_);
    const auto producerId = OneShot<QString>::create();
    onProduce(sfu::ProduceEvent{
        plan.kind, rtpParameters, options.appData, [producerId](QString id) { producerId->fulfil(std::move(id)); },
        [producerId](std::exception_ptr failure) { producerId->fail(MediaError(failureText(failure))); }});
    const std::optional<QString> id = co_await OneShot<QString>::wait(producerId, kHandlerLimit);
    if (!id)
      throw MediaError(QStringLiteral("The server did not confirm the stream."));
    if (closed_)
      co_return;
    auto producer = std::make_shared<WebRtcProducer>(*id, options.source, options.track, std::move(bridge), chain,
                                                     [weak = weak_from_this(), chain] {
                                                       if (const auto self = weak.lock())
                                                         self->rate_.remove(chain);
                                                     });
    producers_.push_back(producer);
    onProducer_(producer);
  } catch (...) {
    bridge.reset();
    if (!closed_)
      forget();
    throw;
  }
}

void WebRtcSendTransport::setUpRtpSession() {
  if (routing_ || !session_->rtpbin())
    return;
  GObject* rtpSession = nullptr;
  g_signal_emit_by_name(session_->rtpbin(), "get-internal-session", 0u, &rtpSession);
  if (!rtpSession)
    return;
  routing_ = true;
  // A layer's first sender report comes at most this long after it starts (the default is 5 s). The server moves a
  // receiver from one simulcast layer to another only once it has a sender report of both (it aligns their
  // timestamps with them): with 5 s a layer just turned on could not be switched to for seconds, and a receiver that
  // started on a layer turned off before its first report could never be switched away from it.
  g_object_set(rtpSession, "rtcp-min-interval", kSenderReportInterval, nullptr);
  // The funnel that merges simulcast layers swallows keyframe requests, and the video's retransmitter the requests for
  // audio packets; take both from the RTP session instead.
  g_signal_connect(
      rtpSession, "on-feedback-rtcp",
      G_CALLBACK(+[](GObject*, guint type, guint fbtype, guint, guint mediaSsrc, GstBuffer* fci, gpointer self) {
        static_cast<WebRtcSendTransport*>(self)->onFeedback(type, fbtype, mediaSsrc, fci);
      }),
      this);
  g_object_unref(rtpSession);
}

void WebRtcSendTransport::mapRepairStreams() {
  // webrtcbin knows one repair stream per m-line, and none for a simulcast one; every layer has its own, announced to
  // the server with the producer, so the retransmitter learns them all after each negotiation (which resets it).
  GstStructure* map = gst_structure_new_empty("application/x-rtp-ssrc-map");
  {
    const std::lock_guard lock(chainsLock_);
    for (const auto& chain : chains_)
      for (const LayerPlan& layer : chain->plan().layers)
        if (layer.rtxSsrc)
          gst_structure_set(map, QByteArray::number(layer.ssrc).constData(), G_TYPE_UINT, layer.rtxSsrc, nullptr);
  }
  forEachElementMadeBy(session_->webrtc(), "rtprtxsend", [map](GstElement* retransmitter) {
    // About a second of history at the top layer's rate: older packets are past any receiver's jitter buffer.
    g_object_set(retransmitter, "ssrc-map", map, "max-size-time", 1000u, "max-size-packets", 0u, nullptr);
  });
  gst_structure_free(map);
}

void WebRtcSendTransport::onFeedback(guint type, guint fbtype, guint mediaSsrc, GstBuffer* fci) {
  if (type == GST_RTCP_TYPE_RTPFB && fbtype == GST_RTCP_RTPFB_TYPE_NACK && fci) {
    GstMapInfo map;
    if (!gst_buffer_map(fci, &map, GST_MAP_READ))
      return;
    const std::vector<quint16> lost = nackedSequences(map.data, map.size);
    gst_buffer_unmap(fci, &map);
    // Only the chain of the stream asked for answers (true); video's requests are answered by its retransmitter.
    const std::lock_guard lock(chainsLock_);
    for (const auto& chain : chains_)
      if (std::all_of(lost.begin(), lost.end(), [&](quint16 seq) { return chain->resend(mediaSsrc, seq); }))
        break;
    return;
  }
  if (type != GST_RTCP_TYPE_PSFB)
    return;
  std::vector<guint32> wanted;
  if (fbtype == GST_RTCP_PSFB_TYPE_PLI) {
    wanted.push_back(mediaSsrc);
  } else if (fbtype == GST_RTCP_PSFB_TYPE_FIR && fci) {
    // Each FIR entry: the SSRC asked for, a sequence number and three reserved bytes.
    GstMapInfo map;
    if (gst_buffer_map(fci, &map, GST_MAP_READ)) {
      for (gsize at = 0; at + 8 <= map.size; at += 8)
        wanted.push_back(GST_READ_UINT32_BE(map.data + at));
      gst_buffer_unmap(fci, &map);
    }
  }
  const std::lock_guard lock(chainsLock_);
  for (const guint32 ssrc : wanted)
    for (const auto& chain : chains_)
      if (chain->requestKeyFrame(ssrc))
        break;
}

}  // namespace zelvaro::media::gst
