#pragma once

#include <QtGlobal>
#include <chrono>
#include <optional>
#include <vector>

namespace zelvaro::media::gst {

// A stream's latest RTCP sender report: its RTP time at an instant of the sender's clock (the server's, which
// reports for what it forwards).
struct SenderReport {
  quint64 ntpTime = 0;  // 32.32 fixed point
  quint32 rtpTime = 0;
  int clockRate = 0;
};

// A packet of a stream and when it is presented here, in nanoseconds of the local clock.
struct PresentedPacket {
  quint32 rtpTime = 0;
  qint64 localNs = 0;
};

// How long after the sender's instant of its media the stream is presented here (the median over `packets`), in
// nanoseconds; the two clocks' own offset is in it, the same for every stream of one sender. None without packets or
// a usable report.
std::optional<qint64> presentationLead(const SenderReport& report, const std::vector<PresentedPacket>& packets);

// What each of one sender's streams waits beyond its own delay, so that what was one instant at the sender is one
// instant here.
struct LipSyncPlan {
  std::chrono::milliseconds videoDelay{0};
  std::chrono::milliseconds audioDelay{0};

  bool operator==(const LipSyncPlan&) const = default;
};

// Video waits for audio (up to `mostVideoDelay`); audio waits for video only as much as its own jitter delay, so a
// slow picture never makes the sound late by more than a jitter buffer would. Leads are as presentationLead gives them,
// without any wait applied.
LipSyncPlan planLipSync(qint64 audioLeadNs, qint64 videoLeadNs, std::chrono::milliseconds audioJitterDelay,
                        std::chrono::milliseconds mostVideoDelay);

// Whether a wait should move from `applied` to `wanted`: changes smaller than this are jitter of the measure, and each
// change is a jump in what is seen or heard.
bool worthChanging(std::chrono::milliseconds applied, std::chrono::milliseconds wanted);

}  // namespace zelvaro::media::gst
