#pragma once

#include <gst/gst.h>

#include <QtGlobal>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "lip_sync.h"
#include "path_estimate.h"
#include "sfu.h"

namespace zelvaro::media::gst {

// Watches the jitter buffers of a receive transport: sizes each one for the measured round trip and jitter (a lost
// video packet is asked for again and must arrive before its picture is due) and keeps what each stream's link looks
// like. Jitter buffers are added from streaming threads; tick() and report() run on the UI thread.
class ReceiveTuner {
 public:
  ReceiveTuner(std::shared_ptr<PathEstimate> path, std::chrono::milliseconds baseLatency);
  ~ReceiveTuner();
  ReceiveTuner(const ReceiveTuner&) = delete;
  ReceiveTuner& operator=(const ReceiveTuner&) = delete;

  void add(guint ssrc, GstElement* jitterBuffer, bool video, GObject* rtpSession);
  // Reads every jitter buffer's statistics, about once a second.
  void tick();
  sfu::LinkReport report(guint ssrc) const;
  // The stream's latest sender report as of the last tick, without its clock rate.
  std::optional<SenderReport> senderReport(guint ssrc) const;
  // Lets go of one stream's jitter buffer, or of all.
  void remove(guint ssrc);
  void clear();
  std::size_t size() const;

 private:
  struct Stream {
    GstElement* jitterBuffer = nullptr;  // referenced
    GObject* rtpSession = nullptr;       // referenced
    bool video = false;
    guint64 pushed = 0;
    guint64 lost = 0;
    guint64 late = 0;
    guint64 octets = 0;
    std::chrono::steady_clock::time_point sampled{};
    std::chrono::steady_clock::time_point changed{};
    sfu::LinkReport link;
    std::optional<SenderReport> report;
  };
  void sample(guint ssrc, Stream& stream);
  static void release(Stream& stream);

  std::shared_ptr<PathEstimate> path_;
  std::chrono::milliseconds baseLatency_;
  mutable std::mutex lock_;
  std::map<guint, Stream> streams_;
};

}  // namespace zelvaro::media::gst
