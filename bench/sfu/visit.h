#pragma once

#include <QCoroTask>
#include <chrono>
#include <memory>
#include <optional>

#include "frame_watch.h"
#include "gst_capture_source.h"
#include "media.h"
#include "meeting.h"
#include "remote_videos.h"

namespace zelvaro::bench {

using Clock = std::chrono::steady_clock;

// One visit of the measured client to the meeting: a fresh Meeting with our SFU client, the own camera shown as a
// self-view and every remote camera shown as a tile. Left and disposed when it ends.
class Visit {
 public:
  // `stream` is the camera and microphone, already open; the meeting owns it from now on.
  Visit(const QString& server, const QString& code, const QString& name, media::gst::GstCaptureSource& capture,
        media::StreamPtr stream);
  ~Visit();
  Visit(const Visit&) = delete;
  Visit& operator=(const Visit&) = delete;

  // Joins, publishes and consumes what is there; fails with the meeting's failure.
  QCoro::Task<> start();

  // From sending the REST join to the meeting showing itself joined, and to the first remote picture.
  std::optional<double> joinedMs() const;
  std::optional<double> firstFrameMs() const;

  const RemoteVideos& remotes() const { return *remotes_; }
  RemoteVideos& remotes() { return *remotes_; }
  const Meeting& meeting() const { return *meeting_; }
  // The own camera as its self-view shows it.
  const FrameWatch* selfView() const { return selfView_.get(); }

 private:
  std::optional<double> since(std::optional<Clock::time_point> at) const;

  std::optional<Clock::time_point> started_;
  std::optional<Clock::time_point> joined_;
  std::unique_ptr<FrameWatch> selfView_;
  std::unique_ptr<Meeting> meeting_;
  std::unique_ptr<RemoteVideos> remotes_;
};

}  // namespace zelvaro::bench
