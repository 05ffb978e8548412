#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "lip_sync.h"

namespace zelvaro::media::gst {

class ReceivedTrack;

// Keeps each sender's received streams together: once a second, from their sender reports and the times their packets
// are presented here, sets how long each one waits. A sender's streams share an RTCP name. Runs on the UI thread.
class LipSyncer {
 public:
  struct Stream {
    QString cname;
    int clockRate = 0;
    std::weak_ptr<ReceivedTrack> track;
  };
  void add(quint32 ssrc, Stream stream);
  void remove(quint32 ssrc);
  void clear() { streams_.clear(); }

  using ReportOf = std::function<std::optional<SenderReport>(quint32 ssrc)>;
  // `playoutLatency`: how long after its time a packet's audio leaves the speaker.
  void tick(const ReportOf& reportOf, std::chrono::nanoseconds playoutLatency);

 private:
  std::map<quint32, Stream> streams_;
};

}  // namespace zelvaro::media::gst
