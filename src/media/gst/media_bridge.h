#pragma once

#include <gst/gst.h>

#include <functional>
#include <memory>
#include <vector>

#include "media.h"
#include "tee_branch.h"

namespace zelvaro::media::gst {

// Carries what leaves a tee in one pipeline into an appsrc of another, so each pipeline keeps its own clock and
// threads. Buffers are passed by reference and keep their own time, moved onto the receiving pipeline's clock.
class MediaBridge {
 public:
  // Called on the feeding thread before the first buffer and whenever the format changes.
  using CapsHook = std::function<void(GstCaps* caps)>;

  // Turns each buffer into the buffers to deliver (none, itself, or some held back before); runs on the feeding thread
  // and owns what it is given.
  using Filter = std::function<std::vector<GstBuffer*>(GstBuffer* buffer)>;

  // Tells whether the feeding pipeline still exists; a pipeline that went away took the bridge's branch along.
  using FeederAlive = std::function<bool()>;

  // Captured media keeps the time it was captured at; received RTP, already paced by its jitter buffer, is stamped on
  // arrival.
  enum class Timing { Captured, OnArrival };

  // `appsrc` is referenced, never owned. `leaky`: drop the oldest buffers when the receiver falls behind.
  MediaBridge(GstElement* tee, GstElement* appsrc, bool leaky, Timing timing, FeederAlive feederAlive,
              CapsHook onCaps = {}, Filter filter = {});
  ~MediaBridge();
  MediaBridge(const MediaBridge&) = delete;
  MediaBridge& operator=(const MediaBridge&) = delete;

  // Takes the branch out of the feeding pipeline; nothing reaches the appsrc afterwards.
  void release();

 private:
  struct Link;
  static GstFlowReturn onSample(GstElement* appsink, gpointer link);
  static GstClockTime receivingTime(GstElement* appsink, GstElement* appsrc, const GstSegment* segment,
                                    GstBuffer* buffer);

  TeeBranch branch_;
  FeederAlive feederAlive_;
};

// A live appsrc in time format; buffers that come without a time are stamped on arrival; caps come with the first
// buffer.
GstElement* makeLiveSource(const char* name);

// The running time of `element`'s pipeline at this instant; none before it has a clock.
GstClockTime runningTimeNow(GstElement* element);

// A bridge from a track's "out" tee; null for a stopped track or one not made by this engine.
std::unique_ptr<MediaBridge> bridgeFromTrack(const TrackPtr& track, GstElement* appsrc, bool leaky,
                                             MediaBridge::CapsHook onCaps = {});

}  // namespace zelvaro::media::gst
