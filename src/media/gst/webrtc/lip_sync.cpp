/*
 * Turns sender reports and local presentation times into a median lead per stream, then into extra
 * waits for one sender's audio and video, and decides when a new wait is worth applying.
 */
#include "lip_sync.h"

#include <algorithm>

namespace zelvaro::media::gst {

namespace {

// Seconds come from the high 32 bits and the fraction is scaled by 1e9 then shifted down, so a
// fraction of 0x80000000 gives 500000000 ns.
qint64 ntpToNs(quint64 ntp) {
  const quint64 seconds = ntp >> 32;
  const quint64 fraction = ntp & 0xffffffffu;
  return qint64(seconds * 1000000000u + ((fraction * 1000000000u) >> 32));
}

constexpr std::chrono::milliseconds kLeastChange{15};

}  // namespace

std::optional<qint64> presentationLead(const SenderReport& report, const std::vector<PresentedPacket>& packets) {
  if (packets.empty() || report.clockRate <= 0 || report.ntpTime == 0)
    return std::nullopt;
  std::vector<qint64> leads;
  leads.reserve(packets.size());
  const qint64 reported = ntpToNs(report.ntpTime);
  for (const PresentedPacket& packet : packets) {
    // Signed: a packet may come before or after the report, across a wrap of the RTP time.
    const qint32 since = qint32(packet.rtpTime - report.rtpTime);
    const qint64 sent = reported + qint64(since) * 1000000000 / report.clockRate;
    leads.push_back(packet.localNs - sent);
  }
  // The median (the upper middle on even counts) keeps a few late packets from moving the lead.
  const auto middle = leads.begin() + std::ptrdiff_t(leads.size() / 2);
  std::nth_element(leads.begin(), middle, leads.end());
  return *middle;
}

LipSyncPlan planLipSync(qint64 audioLeadNs, qint64 videoLeadNs, std::chrono::milliseconds audioJitterDelay,
                        std::chrono::milliseconds mostVideoDelay) {
  using std::chrono::milliseconds;
  // With an audio lead of 100 ms and a video lead of 40 ms, video waits 60 ms; reversed, audio
  // waits at most its jitter delay.
  const milliseconds videoBehind((videoLeadNs - audioLeadNs) / 1000000);
  LipSyncPlan plan;
  if (videoBehind < milliseconds(0))
    plan.videoDelay = std::min(-videoBehind, mostVideoDelay);
  else
    plan.audioDelay = std::min(videoBehind, std::max(audioJitterDelay, milliseconds(0)));
  return plan;
}

bool worthChanging(std::chrono::milliseconds applied, std::chrono::milliseconds wanted) {
  return wanted - applied >= kLeastChange || applied - wanted >= kLeastChange ||
         (wanted == std::chrono::milliseconds(0) && applied != wanted);
}

}  // namespace zelvaro::media::gst
