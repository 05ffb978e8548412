#pragma once

#include <QObject>
#include <QSize>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "frame_watch.h"
#include "media.h"

namespace zelvaro {
class Meeting;
}

namespace zelvaro::bench {

// The camera video of every remote participant of a meeting, each watched through a video sink as a tile of the
// room watches it.
class RemoteVideos : public QObject {
 public:
  explicit RemoteVideos(const Meeting& meeting);

  struct Received {
    QSize size;           // of the latest picture shown
    quint64 decoded = 0;  // frames decoded so far
  };

  // When the first picture of any remote camera arrived.
  std::optional<std::chrono::steady_clock::time_point> firstFrame() const;
  // Remote cameras whose pictures have arrived.
  int showing() const;
  // Per remote camera track, by track id.
  std::map<QString, Received> received() const;
  // The flashes every remote camera showed since the last call (FrameWatch::takeFlashes), in order.
  std::vector<double> takeFlashes();

 private:
  struct Watched {
    media::TrackPtr track;
    std::unique_ptr<FrameWatch> watch;
  };

  void follow(const Meeting& meeting);

  std::map<QString, Watched> watched_;
};

}  // namespace zelvaro::bench
