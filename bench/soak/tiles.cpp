/*
 * Keeps a frame watch on each video the meeting shows: the local camera and every person's camera
 * and screen stream. follow runs at construction and on each Meeting::changed, adds a watch for
 * each newly seen track, and drops entries whose track id is no longer shown, so the map always
 * mirrors the current set of tracks.
 */
#include "tiles.h"

#include <set>

#include "meeting.h"
#include "video_frames.h"

namespace zelvaro::bench {

namespace {

media::TrackPtr videoOf(const media::StreamPtr& stream) {
  return stream ? stream->firstOf(media::MediaKind::Video) : nullptr;
}

}  // namespace

Tiles::Tiles(const Meeting& meeting) {
  connect(&meeting, &Meeting::changed, this, [this, &meeting] { follow(meeting); });
  follow(meeting);
}

void Tiles::follow(const Meeting& meeting) {
  std::vector<media::TrackPtr> shown{videoOf(meeting.localStream())};
  for (const Person& person : meeting.people()) {
    shown.push_back(videoOf(person.camStream));
    shown.push_back(videoOf(person.screenStream));
  }
  std::set<QString> present;
  for (const media::TrackPtr& track : shown) {
    if (!track)
      continue;
    present.insert(track->id());
    if (watched_.contains(track->id()))
      continue;
    auto* source = dynamic_cast<media::gst::VideoFrameSource*>(track.get());
    media::gst::VideoFrameHub* hub = source ? source->videoFrames() : nullptr;
    // A track that is not a VideoFrameSource, or has no hub yet, is skipped and left out of
    // count(); since it never enters watched_, the next change tries it again.
    if (hub)
      watched_.emplace(track->id(), Watched{track, std::make_unique<FrameWatch>(hub)});
  }
  std::erase_if(watched_, [&](const auto& entry) { return !present.contains(entry.first); });
}

}  // namespace zelvaro::bench
