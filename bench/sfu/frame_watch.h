#pragma once

#include <QPointer>
#include <QSize>
#include <QVideoSink>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "video_frames.h"

namespace zelvaro::bench {

// A video sink subscribed to one track's frames, as the tile showing the track subscribes one: it notes when the
// first picture arrived, the size of the latest, and when the top-left corner (an eighth of each side) turned from
// dark to bright (bench/net's flashing sender picture, for lip-sync).
class FrameWatch {
 public:
  explicit FrameWatch(media::gst::VideoFrameHub* hub);
  ~FrameWatch();
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;

  std::optional<std::chrono::steady_clock::time_point> first() const { return first_; }
  QSize size() const { return size_; }
  // The wall-clock times (ms since the epoch) at which a flash was handed to the view, since the last call.
  std::vector<double> takeFlashes() { return std::exchange(flashes_, {}); }

 private:
  QPointer<media::gst::VideoFrameHub> hub_;
  QVideoSink sink_;
  std::optional<std::chrono::steady_clock::time_point> first_;
  QSize size_;
  bool bright_ = true;  // the first flash counts only after a dark picture
  std::vector<double> flashes_;
};

}  // namespace zelvaro::bench
