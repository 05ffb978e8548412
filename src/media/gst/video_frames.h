#pragma once

#include <gst/app/gstappsink.h>

#include <QObject>
#include <QPointer>
#include <QVideoFrame>
#include <memory>
#include <mutex>
#include <vector>

#include "tee_branch.h"

class QVideoSink;

namespace zelvaro::media::gst {

// Turns the video leaving one tee into QVideoFrames and hands each, on the UI thread, to every subscribed sink: one
// conversion per track however many views show it. The branch exists only while somebody watches. Pictures are handed
// over on a common beat (kFrameBeat) for every hub, so the window draws the new pictures of all its views at once
// instead of once for each.
class VideoFrameHub : public QObject {
  Q_OBJECT

 public:
  // The hub must go before the tee's pipeline does.
  explicit VideoFrameHub(GstElement* tee);
  ~VideoFrameHub() override;

  void subscribe(QVideoSink* sink);
  void unsubscribe(QVideoSink* sink);
  int subscribers() const { return static_cast<int>(sinks_.size()); }
  // The latest picture, shown at once to a sink that subscribes later.
  QVideoFrame lastFrame() const { return last_; }
  // Hands the newest waiting picture to the sinks; the beat calls it.
  void deliverPending();

 private:
  void attach();
  void detach();
  void deliver(const QVideoFrame& frame);
  void dropPending();
  // On the UI thread: a picture waits for the next beat.
  void awaitBeat();
  static GstFlowReturn onSample(GstAppSink* appsink, gpointer self);

  GstElement* tee_;
  TeeBranch branch_;
  std::vector<QPointer<QVideoSink>> sinks_;
  QVideoFrame last_;
  std::mutex pendingLock_;
  // The newest picture the UI thread has not taken yet; a newer one replaces it, so a busy UI never queues pictures.
  GstSample* pending_ = nullptr;
};

// The beat on which hubs hand pictures over: above every frame rate sent (24 for cameras, 15 for screens).
inline constexpr int kFrameBeatHz = 30;

// The hub on the "out" tee of a track's pipeline, made on first use in `hub`; null for audio or a stopped track.
VideoFrameHub* trackFrames(std::unique_ptr<VideoFrameHub>& hub, bool video, GstElement* pipeline);

// A track whose pictures can be drawn.
class VideoFrameSource {
 public:
  virtual ~VideoFrameSource() = default;
  // Null once the track has stopped.
  virtual VideoFrameHub* videoFrames() = 0;
};

}  // namespace zelvaro::media::gst
