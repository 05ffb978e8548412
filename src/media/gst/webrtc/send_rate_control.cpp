#include "send_rate_control.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <numeric>
#include <utility>

#include "capture_pipeline.h"
#include "media_log.h"
#include "webrtc_session.h"

namespace zelvaro::media::gst {

namespace {

// Opus at our bit rate with its packet overhead; audio is never shaped.
constexpr int kAudioReserve = 48000;
// The least a layer is worth encoding at, as a share of its most. The camera's top layer needs more: a real picture at
// full size below half its rate looks worse than the layer below it at its most.
constexpr int kLayerFloorDivisor = 3;
constexpr int kTopLayerFloorDivisor = 2;
// The estimate starts where the smallest camera layer and the microphone fit even a narrow uplink, and climbs from the
// first feedback (see BandwidthEstimator): a start above the uplink would send every layer's first keyframe into a
// queue that drops them.
constexpr int kStartBps = 300000;
constexpr int kLeastBps = 50000;
constexpr int kMostBps = 6000000;
// The server's feedback comes several times a second while anything is sent; this long without it, the path is down.
constexpr qint64 kFeedbackGapMs = 1000;
// Losses reported this soon after the path came back are those of packets sent while it was down.
constexpr qint64 kOutageEchoMs = 1000;
// What a shared screen keeps sending while the path is down: enough to hear feedback again once it is back.
constexpr int kStalledScreenFrameRate = 1;
// Video leaves at this multiple of what its encoders aim at: a keyframe is spread over a few frame times instead of
// leaving as one burst, and an encoder's ordinary overshoot still leaves without delay.
constexpr double kPacingFactor = 2.5;
// A screen's bit rate when its producer names none: text stays readable at this rate for 1080p at 15 frames.
constexpr int kScreenBitrate = 1500000;

std::vector<PacketResult> parsePackets(const GstStructure* report) {
  std::vector<PacketResult> packets;
  const GValue* list = gst_structure_get_value(report, "packets");
  // The session still reports in the deprecated GValueArray.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!list || !G_VALUE_HOLDS(list, g_value_array_get_type()))
    return packets;
  auto* array = static_cast<GValueArray*>(g_value_get_boxed(list));
  for (guint i = 0; array && i < array->n_values; ++i) {
    const GValue* item = g_value_array_get_nth(array, i);
    if (!GST_VALUE_HOLDS_STRUCTURE(item))
      continue;
    const GstStructure* entry = gst_value_get_structure(item);
    guint seq = 0;
    guint size = 0;
    guint64 sent = GST_CLOCK_TIME_NONE;
    guint64 arrived = GST_CLOCK_TIME_NONE;
    gboolean lost = FALSE;
    gst_structure_get(entry, "seqnum", G_TYPE_UINT, &seq, "size", G_TYPE_UINT, &size, "local-ts", G_TYPE_UINT64, &sent,
                      "remote-ts", G_TYPE_UINT64, &arrived, "lost", G_TYPE_BOOLEAN, &lost, nullptr);
    if (!GST_CLOCK_TIME_IS_VALID(sent))
      continue;  // a packet the session never sent: the report is about another sender
    packets.push_back(PacketResult{quint16(seq), qint64(sent / 1000),
                                   lost || !GST_CLOCK_TIME_IS_VALID(arrived) ? -1 : qint64(arrived / 1000), int(size)});
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return packets;
}

}  // namespace

SendRateControl::SendRateControl(std::shared_ptr<PathEstimate> path)
    : path_(std::move(path)), estimator_(std::make_unique<BandwidthEstimator>(kStartBps, kLeastBps, kMostBps)) {
  reports_.setInterval(std::chrono::seconds(1));
  connect(&reports_, &QTimer::timeout, this, &SendRateControl::readReports);
  watch_.setInterval(std::chrono::milliseconds(250));
  connect(&watch_, &QTimer::timeout, this, &SendRateControl::checkFeedback);
}

SendRateControl::~SendRateControl() {
  stop();
}

void SendRateControl::stop() {
  *alive_ = false;
  reports_.stop();
  watch_.stop();
  if (feedbackPad_) {
    gst_pad_remove_probe(feedbackPad_, feedbackProbe_);
    gst_object_unref(feedbackPad_);
    feedbackPad_ = nullptr;
  }
  if (rtpSession_) {
    g_object_unref(rtpSession_);
    rtpSession_ = nullptr;
  }
  entries_.clear();
}

void SendRateControl::attach(GstElement* rtpbin) {
  if (!rtpbin || feedbackPad_ || !*alive_)
    return;
  GstPad* pad = gst_element_get_static_pad(rtpbin, "send_rtp_sink_0");
  if (!pad)
    return;
  g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &rtpSession_);
  feedbackPad_ = pad;
  // The RTP session hands each congestion feedback upstream as an event; it goes no further than here.
  feedbackProbe_ = gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
      [](GstPad*, GstPadProbeInfo* info, gpointer data) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_UPSTREAM || !gst_event_has_name(event, "RTPTWCCPackets"))
          return GST_PAD_PROBE_OK;
        std::vector<PacketResult> packets = parsePackets(gst_event_get_structure(event));
        auto* self = static_cast<std::pair<SendRateControl*, std::weak_ptr<bool>>*>(data);
        postToUi([control = self->first, alive = self->second, packets = std::move(packets)] {
          if (const auto living = alive.lock(); living && *living)
            control->onFeedback(packets);
        });
        return GST_PAD_PROBE_DROP;
      },
      new std::pair<SendRateControl*, std::weak_ptr<bool>>(this, alive_),
      [](gpointer data) { delete static_cast<std::pair<SendRateControl*, std::weak_ptr<bool>>*>(data); });
  reports_.start();
}

void SendRateControl::add(const QString& source, std::shared_ptr<ProducerChain> chain) {
  entries_.push_back(Entry{source, std::move(chain)});
  reconfigure();
}

void SendRateControl::remove(const std::shared_ptr<ProducerChain>& chain) {
  std::erase_if(entries_, [&](const Entry& entry) { return entry.chain == chain; });
  reconfigure();
}

const SendRateControl::Entry* SendRateControl::find(const char* source) const {
  for (const Entry& entry : entries_)
    if (entry.source == QLatin1StringView(source))
      return &entry;
  return nullptr;
}

void SendRateControl::reconfigure() {
  AllocatorConfig config;
  cameraOrder_.clear();
  if (find("mic"))
    config.audioReserveBps = kAudioReserve;
  if (const Entry* camera = find("cam")) {
    const std::vector<LayerPlan>& layers = camera->chain->plan().layers;
    cameraOrder_.resize(layers.size());
    std::iota(cameraOrder_.begin(), cameraOrder_.end(), std::size_t(0));
    std::stable_sort(cameraOrder_.begin(), cameraOrder_.end(),
                     [&](std::size_t a, std::size_t b) { return layers[a].maxBitrate < layers[b].maxBitrate; });
    for (const std::size_t index : cameraOrder_) {
      const int top = layers[index].maxBitrate > 0 ? layers[index].maxBitrate : 1000000;
      const bool highest = layers.size() > 1 && index == cameraOrder_.back();
      config.camera.push_back(LayerRange{top / (highest ? kTopLayerFloorDivisor : kLayerFloorDivisor), top});
    }
  }
  if (const Entry* screen = find("screen")) {
    const int top = screen->chain->plan().layers.front().maxBitrate > 0
                        ? screen->chain->plan().layers.front().maxBitrate
                        : kScreenBitrate;
    config.screen = ScreenRange{top / kLayerFloorDivisor, top, kDisplayFrameRate};
  }
  allocator_.reconfigure(config);
  // Before any feedback too: only the layers the start estimate covers may send their first pictures (a receiver the
  // server starts on a layer keeps timing its switches by it).
  apply(allocator_.update(estimator_->estimate(), steadyMs()));
}

void SendRateControl::onFeedback(const std::vector<PacketResult>& packets) {
  if (!*alive_)
    return;
  const qint64 now = steadyMs();
  heard_ = true;
  lastFeedbackMs_ = now;
  if (!watch_.isActive())
    watch_.start();
  const bool resumed = std::exchange(stalled_, false);
  if (resumed)
    resumedMs_ = now;
  if (now - resumedMs_ < kOutageEchoMs) {
    // What went into the dead path says nothing about the path now.
    std::vector<PacketResult> arrived;
    std::copy_if(packets.begin(), packets.end(), std::back_inserter(arrived),
                 [](const PacketResult& packet) { return packet.arrivalTimeUs >= 0; });
    estimator_->onFeedback(arrived, now);
  } else {
    estimator_->onFeedback(packets, now);
  }
  const AllocationPlan& plan = allocator_.update(estimator_->estimate(), now);
  // Back from an outage the layers come on again, each with a keyframe: receivers see a picture at once.
  if (plan.changed || resumed)
    apply(plan);
}

void SendRateControl::checkFeedback() {
  if (stalled_ || !heard_ || steadyMs() - lastFeedbackMs_ < kFeedbackGapMs)
    return;
  // Nothing gets through: like a congestion window that has filled, video drops to its least until feedback returns
  // (audio goes on). What is sent into a dead path is lost, and the server judges a stream by its losses: a camera
  // that kept all its layers going came back scored as useless and was not forwarded for seconds.
  stalled_ = true;
  qCDebug(lcMedia) << "no congestion feedback for" << kFeedbackGapMs << "ms: video at its least";
  if (const Entry* camera = find("cam"); camera && !cameraOrder_.empty()) {
    std::vector<bool> active(camera->chain->plan().layers.size(), false);
    active[cameraOrder_.front()] = true;
    camera->chain->shapeLayers(active, {});
  }
  if (const Entry* screen = find("screen"))
    screen->chain->limitPicture(kStalledScreenFrameRate, 1.0);
}

void SendRateControl::apply(const AllocationPlan& plan) {
  if (const Entry* camera = find("cam"); camera && plan.camera.active.size() == cameraOrder_.size()) {
    const std::size_t layers = camera->chain->plan().layers.size();
    std::vector<bool> active(layers, true);
    std::vector<int> targets(layers, 0);
    for (std::size_t i = 0; i < cameraOrder_.size(); ++i) {
      active[cameraOrder_[i]] = plan.camera.active[i];
      targets[cameraOrder_[i]] = plan.camera.targetBps[i];
    }
    camera->chain->shapeLayers(active, targets);
    camera->chain->setPacingRate(int(kPacingFactor * std::accumulate(targets.begin(), targets.end(), 0.0)));
  }
  if (const Entry* screen = find("screen"); screen && plan.screen) {
    screen->chain->limitPicture(plan.screen->maxFrameRate, plan.screen->scaleDown);
    screen->chain->shapeLayers({}, plan.screen->targetBps);
    screen->chain->setPacingRate(int(kPacingFactor * plan.screen->targetBps.front()));
  }
  carried_ = int(std::count(plan.camera.active.begin(), plan.camera.active.end(), true));
  qCDebug(lcMedia) << "uplink estimate" << estimator_->estimate() << "camera layers" << carried_;
}

void SendRateControl::readReports() {
  if (!rtpSession_)
    return;
  // The server's receiver reports on our streams: the round trip to it, and what it lost.
  GValueArray* sources = nullptr;
  g_object_get(rtpSession_, "sources", &sources, nullptr);
  std::vector<int> roundTrips;
  double lost = -1;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  for (guint i = 0; sources && i < sources->n_values; ++i) {
    GObject* source = G_OBJECT(g_value_get_object(g_value_array_get_nth(sources, i)));
    GstStructure* stats = nullptr;
    g_object_get(source, "stats", &stats, nullptr);
    gboolean internal = TRUE;
    gboolean haveReport = FALSE;
    guint roundTrip = 0;
    guint fractionLost = 0;
    // A report block arrives with the server's own source, about one of ours.
    if (stats &&
        gst_structure_get(stats, "internal", G_TYPE_BOOLEAN, &internal, "have-rb", G_TYPE_BOOLEAN, &haveReport,
                          "rb-round-trip", G_TYPE_UINT, &roundTrip, "rb-fractionlost", G_TYPE_UINT, &fractionLost,
                          nullptr) &&
        !internal && haveReport) {
      // In 1/65536 s.
      if (roundTrip > 0)
        roundTrips.push_back(int(qint64(roundTrip) * 1000 / 65536));
      lost = std::max(lost, fractionLost / 256.0);
    }
    if (stats)
      gst_structure_free(stats);
  }
  if (sources)
    g_value_array_free(sources);
  G_GNUC_END_IGNORE_DEPRECATIONS
  reportedLoss_ = lost;
  if (const Entry* microphone = find("mic"); microphone && lost >= 0)
    if (const auto percent = lossHint_.update(lost, steadyMs()))
      microphone->chain->setLossHint(*percent);
  if (!roundTrips.empty()) {
    std::nth_element(roundTrips.begin(), roundTrips.begin() + roundTrips.size() / 2, roundTrips.end());
    path_->roundTripMs = roundTrips[roundTrips.size() / 2];
  }
}

sfu::LinkReport SendRateControl::uplink() const {
  sfu::LinkReport report;
  report.roundTripMs = path_->roundTripMs;
  report.lossFraction = heard_ ? estimator_->lossFraction() : reportedLoss_;
  if (heard_)
    report.bitrate = estimator_->estimate();
  if (const Entry* camera = find("cam")) {
    report.layersWanted = int(camera->chain->plan().layers.size());
    report.layersCarried = heard_ && carried_ >= 0 ? carried_ : report.layersWanted;
  }
  return report;
}

}  // namespace zelvaro::media::gst
