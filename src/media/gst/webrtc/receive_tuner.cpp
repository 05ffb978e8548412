#include "receive_tuner.h"

#include <algorithm>

namespace zelvaro::media::gst {

namespace {

guint64 field(const GstStructure* stats, const char* name) {
  guint64 value = 0;
  return stats && gst_structure_get_uint64(stats, name, &value) ? value : 0;
}

// What the RTP session knows of a received SSRC: bytes, for the bit rate, and the sender's latest report.
struct SourceStats {
  guint64 octets = 0;
  std::optional<SenderReport> report;
};

SourceStats sourceStats(GObject* rtpSession, guint ssrc) {
  GObject* source = nullptr;
  g_signal_emit_by_name(rtpSession, "get-source-by-ssrc", ssrc, &source);
  if (!source)
    return {};
  GstStructure* stats = nullptr;
  g_object_get(source, "stats", &stats, nullptr);
  g_object_unref(source);
  if (!stats)
    return {};
  SourceStats found{field(stats, "octets-received"), std::nullopt};
  gboolean haveReport = FALSE;
  guint rtpTime = 0;
  if (gst_structure_get_boolean(stats, "have-sr", &haveReport) && haveReport &&
      gst_structure_get_uint(stats, "sr-rtptime", &rtpTime))
    found.report = SenderReport{field(stats, "sr-ntptime"), rtpTime, 0};
  gst_structure_free(stats);
  return found;
}

// Latency is raised at once when the path gets worse, lowered only this long after the last change: a buffer that
// keeps changing size makes playback stutter.
constexpr std::chrono::seconds kLowerEvery{10};

// The latency for a round trip and interarrival jitter (ms; -1 unknown).
int latencyFor(bool video, int roundTripMs, int jitterMs, std::chrono::milliseconds base) {
  const int jitter = std::max(0, jitterMs);
  int wanted = 0;
  if (video)
    // A loss is noticed after a few packets, asked for once and again if the first answer is lost too: one and a half
    // round trips plus the jitter either way, and a margin for the retransmitter's own pacing.
    wanted = roundTripMs >= 0 ? roundTripMs * 3 / 2 + 2 * jitter + 30 : 0;
  else
    // Audio is not retransmitted (Opus carries its own redundancy): only jitter needs room.
    wanted = 3 * jitter + 40;
  return std::clamp(wanted, int(base.count()), video ? 400 : 300);
}

// The latency after packets came later than `current` allowed.
int afterLatePackets(int current) {
  // A packet that came after its time was thrown away, and with it a picture: a quarter more, at most the ceiling.
  return std::min(current * 5 / 4 + 10, 400);
}

}  // namespace

void ReceiveTuner::release(Stream& stream) {
  if (stream.jitterBuffer)
    gst_object_unref(stream.jitterBuffer);
  if (stream.rtpSession)
    g_object_unref(stream.rtpSession);
  stream.jitterBuffer = nullptr;
  stream.rtpSession = nullptr;
}

ReceiveTuner::ReceiveTuner(std::shared_ptr<PathEstimate> path, std::chrono::milliseconds baseLatency)
    : path_(std::move(path)), baseLatency_(baseLatency) {}

ReceiveTuner::~ReceiveTuner() {
  clear();
}

void ReceiveTuner::add(guint ssrc, GstElement* jitterBuffer, bool video, GObject* rtpSession) {
  const std::lock_guard hold(lock_);
  Stream& stream = streams_[ssrc];
  release(stream);
  stream = Stream{};
  stream.jitterBuffer = GST_ELEMENT(gst_object_ref(jitterBuffer));
  stream.rtpSession = rtpSession ? G_OBJECT(g_object_ref(rtpSession)) : nullptr;
  stream.video = video;
  stream.sampled = std::chrono::steady_clock::now();
  stream.changed = stream.sampled;
}

void ReceiveTuner::tick() {
  const std::lock_guard hold(lock_);
  for (auto& [ssrc, stream] : streams_)
    sample(ssrc, stream);
}

void ReceiveTuner::sample(guint ssrc, Stream& stream) {
  GstStructure* stats = nullptr;
  g_object_get(stream.jitterBuffer, "stats", &stats, nullptr);
  const guint64 pushed = field(stats, "num-pushed");
  const guint64 lost = field(stats, "num-lost");
  const guint64 late = field(stats, "num-late");
  const int jitterMs = int(field(stats, "avg-jitter") / GST_MSECOND);
  const int repairRoundTrip = int(field(stats, "rtx-rtt") / GST_MSECOND);
  if (stats)
    gst_structure_free(stats);
  const SourceStats source = stream.rtpSession ? sourceStats(stream.rtpSession, ssrc) : SourceStats{};
  const guint64 octets = source.octets;
  if (source.report)
    stream.report = source.report;
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - stream.sampled).count();
  const guint64 newPushed = pushed - std::min(pushed, stream.pushed);
  const guint64 newLost = lost - std::min(lost, stream.lost);
  stream.link.lossFraction = newPushed + newLost > 0 ? double(newLost) / double(newPushed + newLost) : 0.0;
  if (seconds > 0.1)
    stream.link.bitrate = int(double(octets - std::min(octets, stream.octets)) * 8 / seconds);
  const int measured = path_ ? path_->roundTripMs.load() : -1;
  const int roundTrip = measured >= 0 ? measured : (repairRoundTrip > 0 ? repairRoundTrip : -1);
  stream.link.roundTripMs = roundTrip;
  stream.pushed = pushed;
  stream.lost = lost;
  const bool cameLate = late > stream.late;
  stream.late = late;
  stream.octets = octets;
  stream.sampled = now;

  guint current = 0;
  g_object_get(stream.jitterBuffer, "latency", &current, nullptr);
  // Late arrivals (a busy machine, a queue on the path) count beside the round trip and jitter: the buffer grows until
  // none come late, and shrinks again only slowly.
  const int target = std::max(latencyFor(stream.video, roundTrip, jitterMs, baseLatency_),
                              cameLate ? afterLatePackets(int(current)) : 0);
  const bool raise = target > int(current) * 23 / 20;
  const bool lower = target < int(current) * 4 / 5 && now - stream.changed > kLowerEvery;
  if (raise || lower) {
    stream.changed = now;
    g_object_set(stream.jitterBuffer, "latency", guint(target), nullptr);
  }
}

sfu::LinkReport ReceiveTuner::report(guint ssrc) const {
  const std::lock_guard hold(lock_);
  const auto found = streams_.find(ssrc);
  return found == streams_.end() ? sfu::LinkReport{} : found->second.link;
}

std::optional<SenderReport> ReceiveTuner::senderReport(guint ssrc) const {
  const std::lock_guard hold(lock_);
  const auto found = streams_.find(ssrc);
  return found == streams_.end() ? std::nullopt : found->second.report;
}

void ReceiveTuner::remove(guint ssrc) {
  const std::lock_guard hold(lock_);
  const auto found = streams_.find(ssrc);
  if (found == streams_.end())
    return;
  release(found->second);
  streams_.erase(found);
}

std::size_t ReceiveTuner::size() const {
  const std::lock_guard hold(lock_);
  return streams_.size();
}

void ReceiveTuner::clear() {
  const std::lock_guard hold(lock_);
  for (auto& [ssrc, stream] : streams_)
    release(stream);
  streams_.clear();
}

}  // namespace zelvaro::media::gst
