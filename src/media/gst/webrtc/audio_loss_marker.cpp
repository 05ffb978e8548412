#include "audio_loss_marker.h"

#include <algorithm>

namespace zelvaro::media::gst {

namespace {

// A larger jump is a stream that started again (a new sender, a long outage), not losses to conceal: a second of
// Opus in 20 ms packets.
constexpr guint kMostConcealed = 50;
// The shortest and longest packet Opus sends: 2.5 and 120 ms.
constexpr double kShortestPacketS = 0.0025;
constexpr double kLongestPacketS = 0.12;

}  // namespace

AudioLossMarker::AudioLossMarker(int clockRate) : clockRate_(clockRate > 0 ? clockRate : 48000) {}

std::optional<AudioLossMarker::Loss> AudioLossMarker::onPacket(quint16 seq, quint32 rtpTime, GstClockTime pts) {
  const std::optional<quint16> last = lastSeq_;
  const quint32 lastRtpTime = lastRtpTime_;
  const GstClockTime lastPts = lastPts_;
  const quint16 ahead = quint16(seq - last.value_or(seq));
  // A packet older than the last one (late or repeated) changes nothing.
  if (last && (ahead == 0 || ahead >= 0x8000))
    return std::nullopt;
  lastSeq_ = seq;
  lastRtpTime_ = rtpTime;
  lastPts_ = pts;
  if (!last || ahead == 1 || ahead - 1u > kMostConcealed)
    return std::nullopt;
  Loss loss;
  loss.firstSeq = quint16(*last + 1);
  loss.count = ahead - 1u;
  // Each packet's length from the RTP time the gap spans, within what Opus can send (a sender that paused between
  // talk spurts and lost packets too would otherwise be concealed for its whole pause).
  const double span = double(quint32(rtpTime - lastRtpTime)) / clockRate_ / ahead;
  const double packetS = std::clamp(span, kShortestPacketS, kLongestPacketS);
  const auto packet = GstClockTime(packetS * GST_SECOND);
  loss.duration = packet * loss.count;
  if (GST_CLOCK_TIME_IS_VALID(lastPts))
    loss.pts = lastPts + packet;
  else if (GST_CLOCK_TIME_IS_VALID(pts) && pts >= loss.duration)
    loss.pts = pts - loss.duration;
  else
    return std::nullopt;  // a gap without a time cannot be filled
  return loss;
}

GstEvent* packetLostEvent(const AudioLossMarker::Loss& loss) {
  return gst_event_new_custom(
      GST_EVENT_CUSTOM_DOWNSTREAM,
      gst_structure_new("GstRTPPacketLost", "seqnum", G_TYPE_UINT, guint(loss.firstSeq), "timestamp", G_TYPE_UINT64,
                        guint64(loss.pts), "duration", G_TYPE_UINT64, guint64(loss.duration), "retry", G_TYPE_UINT, 0u,
                        nullptr));
}

}  // namespace zelvaro::media::gst
