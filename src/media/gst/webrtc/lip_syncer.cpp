/*
 * Groups the received streams by RTCP name on each tick and measures each one's presentation lead
 * against its latest sender report. Each of a sender's videos is then planned against that
 * sender's audio, and the audio takes the largest wait any of those videos asks for. Expired
 * tracks are skipped, and a sender lacking either audio or any video is left untouched.
 */
#include "lip_syncer.h"

#include <vector>

#include "media_log.h"
#include "received_track.h"

namespace zelvaro::media::gst {

namespace {

// A picture is not held back longer than this for its sound.
constexpr std::chrono::milliseconds kMostVideoWait{500};

struct Measured {
  std::shared_ptr<ReceivedTrack> track;
  qint64 lead = 0;
};

void apply(ReceivedTrack& track, std::chrono::milliseconds wait) {
  if (!worthChanging(track.presentationWait(), wait))
    return;
  qCDebug(lcMedia) << "lip-sync:" << (track.kind() == MediaKind::Audio ? "audio" : "video") << "waits" << wait.count()
                   << "ms";
  track.setPresentationWait(wait);
}

}  // namespace

void LipSyncer::add(quint32 ssrc, Stream stream) {
  streams_[ssrc] = std::move(stream);
}

void LipSyncer::remove(quint32 ssrc) {
  streams_.erase(ssrc);
}

void LipSyncer::tick(const ReportOf& reportOf, std::chrono::nanoseconds playoutLatency) {
  struct Sender {
    std::optional<Measured> audio;
    std::vector<Measured> videos;
  };
  std::map<QString, Sender> senders;
  for (const auto& [ssrc, stream] : streams_) {
    const auto track = stream.track.lock();
    if (!track)
      continue;
    // Taken every time, so a lead is never measured on packets of an earlier second.
    const std::vector<PresentedPacket> packets = track->takePresented();
    std::optional<SenderReport> report = reportOf(ssrc);
    if (stream.cname.isEmpty() || !report)
      continue;
    // The clock rate registered for the stream replaces whatever the report carries.
    report->clockRate = stream.clockRate;
    const std::optional<qint64> lead = presentationLead(*report, packets);
    if (!lead)
      continue;
    Sender& sender = senders[stream.cname];
    // Audio's lead includes the playout latency, so it compares with when the sound actually
    // leaves the speaker.
    if (track->kind() == MediaKind::Audio)
      sender.audio = Measured{track, *lead + qint64(playoutLatency.count())};
    else
      sender.videos.push_back(Measured{track, *lead});
  }
  for (const auto& [cname, sender] : senders) {
    if (!sender.audio || sender.videos.empty())
      continue;
    std::chrono::milliseconds audioWait{0};
    for (const Measured& video : sender.videos) {
      const LipSyncPlan plan =
          planLipSync(sender.audio->lead, video.lead, sender.audio->track->jitterDelay(), kMostVideoWait);
      apply(*video.track, plan.videoDelay);
      // Audio waits for the slowest video, taking the largest of the plans' audio delays.
      audioWait = std::max(audioWait, plan.audioDelay);
    }
    apply(*sender.audio->track, audioWait);
  }
}

}  // namespace zelvaro::media::gst
