#pragma once

#include <QObject>
#include <map>
#include <memory>

#include "../sfu/frame_watch.h"
#include "media.h"

namespace zelvaro {
class Meeting;
}

namespace zelvaro::bench {

// The videos the room shows: the own camera and every remote camera and screen, each watched through a video sink
// for as long as the meeting has it, as the room's tiles subscribe and let go.
class Tiles : public QObject {
 public:
  explicit Tiles(const Meeting& meeting);

  // Videos watched now.
  int count() const { return int(watched_.size()); }

 private:
  struct Watched {
    media::TrackPtr track;
    std::unique_ptr<FrameWatch> watch;  // declared after the track: unsubscribes before the track may go
  };

  void follow(const Meeting& meeting);

  std::map<QString, Watched> watched_;  // by track id
};

}  // namespace zelvaro::bench
