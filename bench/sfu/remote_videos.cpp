/*
 * Keeps one FrameWatch per remote camera video track of a Meeting, keyed by track id. New tracks
 * are added each time the meeting reports a change, and the query methods fold the watches
 * together. follow only ever adds entries, so a camera once watched stays in showing() and
 * received().
 */
#include "remote_videos.h"

#include <algorithm>

#include "meeting.h"
#include "received_track.h"

namespace zelvaro::bench {

RemoteVideos::RemoteVideos(const Meeting& meeting) {
  // The meeting is captured by reference and must outlive this object. Passing this as context
  // disconnects the lambda when this object is destroyed.
  connect(&meeting, &Meeting::changed, this, [this, &meeting] { follow(meeting); });
  follow(meeting);
}

void RemoteVideos::follow(const Meeting& meeting) {
  for (const Person& person : meeting.people()) {
    const media::TrackPtr track = person.camStream ? person.camStream->firstOf(media::MediaKind::Video) : nullptr;
    // Ids already watched are skipped, so repeated changed signals never stack a second watch on a
    // track.
    if (!track || watched_.contains(track->id()))
      continue;
    // A track without a frame hub is not stored, so a later change tries it again.
    auto* source = dynamic_cast<media::gst::VideoFrameSource*>(track.get());
    media::gst::VideoFrameHub* hub = source ? source->videoFrames() : nullptr;
    if (hub)
      watched_.emplace(track->id(), Watched{track, std::make_unique<FrameWatch>(hub)});
  }
}

std::optional<std::chrono::steady_clock::time_point> RemoteVideos::firstFrame() const {
  std::optional<std::chrono::steady_clock::time_point> earliest;
  for (const auto& [id, watched] : watched_) {
    const auto first = watched.watch->first();
    // Takes the earliest first-frame time over all watches, or nullopt while none has shown a
    // picture.
    if (first && (!earliest || *first < *earliest))
      earliest = first;
  }
  return earliest;
}

int RemoteVideos::showing() const {
  return int(std::count_if(watched_.begin(), watched_.end(),
                           [](const auto& entry) { return entry.second.watch->first().has_value(); }));
}

std::vector<double> RemoteVideos::takeFlashes() {
  std::vector<double> all;
  for (auto& [id, watched] : watched_) {
    const std::vector<double> flashes = watched.watch->takeFlashes();
    all.insert(all.end(), flashes.begin(), flashes.end());
  }
  // Flashes of all cameras are merged into one ascending list.
  std::sort(all.begin(), all.end());
  return all;
}

std::map<QString, RemoteVideos::Received> RemoteVideos::received() const {
  std::map<QString, Received> all;
  for (const auto& [id, watched] : watched_) {
    const auto* track = dynamic_cast<const media::gst::ReceivedTrack*>(watched.track.get());
    // decoded is 0 for a track that is not a ReceivedTrack.
    all.emplace(id, Received{watched.watch->size(), track ? track->decoded() : 0});
  }
  return all;
}

}  // namespace zelvaro::bench
