#include "video_frames.h"

#include <QTimer>
#include <QVideoSink>
#include <algorithm>
#include <utility>

#include "frame_convert.h"
#include "gst_ptr.h"

namespace zelvaro::media::gst {

namespace {

// The UI thread's beat: runs while pictures wait, and hands each waiting hub's newest one over on each tick, so one
// drawing of the window shows them all. A software renderer draws the whole window each time, so drawing once per
// beat rather than once per picture of each view halves its cost in a grid of cameras.
class FrameBeat {
 public:
  static FrameBeat& instance() {
    static FrameBeat beat;
    return beat;
  }

  void wait(VideoFrameHub* hub) {
    if (std::find(waiting_.begin(), waiting_.end(), hub) == waiting_.end())
      waiting_.push_back(hub);
    if (!timer_.isActive())
      timer_.start();
  }

 private:
  FrameBeat() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1000 / kFrameBeatHz);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }

  void tick() {
    const auto due = std::exchange(waiting_, {});
    if (due.empty())
      timer_.stop();
    for (const QPointer<VideoFrameHub>& hub : due)
      if (hub)
        hub->deliverPending();
  }

  QTimer timer_;
  std::vector<QPointer<VideoFrameHub>> waiting_;
};

}  // namespace

VideoFrameHub::VideoFrameHub(GstElement* tee) : tee_(tee) {}

VideoFrameHub::~VideoFrameHub() {
  detach();
  dropPending();
  for (const QPointer<QVideoSink>& sink : sinks_)
    if (sink)
      sink->setVideoFrame({});
}

void VideoFrameHub::subscribe(QVideoSink* sink) {
  if (!sink || std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end())
    return;
  sinks_.push_back(sink);
  if (last_.isValid())
    sink->setVideoFrame(last_);
  if (sinks_.size() == 1)
    attach();
}

void VideoFrameHub::unsubscribe(QVideoSink* sink) {
  std::erase_if(sinks_, [sink](const QPointer<QVideoSink>& held) { return !held || held == sink; });
  if (sink)
    sink->setVideoFrame({});
  if (sinks_.empty())
    detach();
}

void VideoFrameHub::attach() {
  if (branch_.attached())
    return;
  // A leaky queue of one: a slow UI drops pictures instead of stalling the capture or the network, and only the
  // newest is worth showing.
  GstElement* queue = gst_element_factory_make("queue", "frames-queue");
  g_object_set(queue, "leaky", 2, "max-size-buffers", 1u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
  GstElement* convert = gst_element_factory_make("videoconvert", "frames-convert");
  GstElement* sink = gst_element_factory_make("appsink", "frames");
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", nullptr);
  // No preroll: a sink joining a live pipeline must not send the whole pipeline through a state change.
  g_object_set(sink, "caps", caps, "sync", FALSE, "async", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
  gst_caps_unref(caps);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &VideoFrameHub::onSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
  branch_ = TeeBranch(tee_, {queue, convert, sink});
}

void VideoFrameHub::detach() {
  branch_.detach();
  dropPending();
}

void VideoFrameHub::dropPending() {
  const std::lock_guard lock(pendingLock_);
  if (pending_)
    gst_sample_unref(std::exchange(pending_, nullptr));
}

void VideoFrameHub::deliverPending() {
  GstSample* sample = nullptr;
  {
    const std::lock_guard lock(pendingLock_);
    sample = std::exchange(pending_, nullptr);
  }
  if (!sample)
    return;
  // Converted here, once per picture shown: pictures replaced while waiting cost nothing.
  QVideoFrame frame = toVideoFrame(sample);
  gst_sample_unref(sample);
  if (frame.isValid())
    deliver(frame);
}

void VideoFrameHub::awaitBeat() {
  FrameBeat::instance().wait(this);
}

void VideoFrameHub::deliver(const QVideoFrame& frame) {
  last_ = frame;
  for (const QPointer<QVideoSink>& sink : sinks_)
    if (sink)
      sink->setVideoFrame(frame);
}

VideoFrameHub* trackFrames(std::unique_ptr<VideoFrameHub>& hub, bool video, GstElement* pipeline) {
  if (!video || !pipeline)
    return nullptr;
  if (!hub) {
    GstPtr<GstElement> tee(gst_bin_get_by_name(GST_BIN(pipeline), "out"));
    hub = std::make_unique<VideoFrameHub>(tee.get());
  }
  return hub.get();
}

GstFlowReturn VideoFrameHub::onSample(GstAppSink* appsink, gpointer self) {
  GstSample* sample = gst_app_sink_pull_sample(appsink);
  if (!sample)
    return GST_FLOW_EOS;
  auto* hub = static_cast<VideoFrameHub*>(self);
  GstSample* replaced = nullptr;
  {
    const std::lock_guard lock(hub->pendingLock_);
    replaced = std::exchange(hub->pending_, sample);
  }
  if (replaced)
    gst_sample_unref(replaced);
  else
    QMetaObject::invokeMethod(hub, &VideoFrameHub::awaitBeat, Qt::QueuedConnection);
  return GST_FLOW_OK;
}

}  // namespace zelvaro::media::gst
