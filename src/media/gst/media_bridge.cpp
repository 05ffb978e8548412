#include "media_bridge.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include "gst_ptr.h"
#include "track_output.h"

namespace zelvaro::media::gst {

// The feeding side's state, owned by the appsink's callbacks and freed with them.
struct MediaBridge::Link {
  GstElement* appsrc;
  Timing timing;
  CapsHook onCaps;
  Filter filter;
  GstCaps* caps = nullptr;

  ~Link() {
    if (caps)
      gst_caps_unref(caps);
    gst_object_unref(appsrc);
  }
};

GstClockTime runningTimeNow(GstElement* element) {
  GstClock* clock = gst_element_get_clock(element);
  if (!clock)
    return GST_CLOCK_TIME_NONE;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  const GstClockTime base = gst_element_get_base_time(element);
  return now >= base ? now - base : GST_CLOCK_TIME_NONE;
}

// The buffer's own (capture) time in the receiving pipeline's running time: both pipelines' clocks are read at one
// instant, so the media keeps its own spacing. Stamping on arrival instead made RTP timestamps follow the jitter of
// delivery (a receiver then conceals audio and holds a long jitter buffer), and audio and video drift apart.
GstClockTime MediaBridge::receivingTime(GstElement* appsink, GstElement* appsrc, const GstSegment* segment,
                                        GstBuffer* buffer) {
  if (!segment || !GST_BUFFER_PTS_IS_VALID(buffer))
    return GST_CLOCK_TIME_NONE;
  const GstClockTime captured = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
  if (!GST_CLOCK_TIME_IS_VALID(captured))
    return GST_CLOCK_TIME_NONE;
  // Both pipelines on one clock (the system's): the base times alone move the time over, exactly. Reading two "now"s
  // instead puts whatever preempts the thread between the reads into the time.
  GstClock* feederClock = gst_element_get_clock(appsink);
  GstClock* receiverClock = gst_element_get_clock(appsrc);
  const bool oneClock = feederClock && feederClock == receiverClock;
  for (GstClock* clock : {feederClock, receiverClock})
    if (clock)
      gst_object_unref(clock);
  if (oneClock) {
    const GstClockTime absolute = gst_element_get_base_time(appsink) + captured;
    const GstClockTime receiverBase = gst_element_get_base_time(appsrc);
    return absolute > receiverBase ? absolute - receiverBase : 0;
  }
  const GstClockTime feederNow = runningTimeNow(appsink);
  const GstClockTime receiverNow = runningTimeNow(appsrc);
  if (!GST_CLOCK_TIME_IS_VALID(feederNow) || !GST_CLOCK_TIME_IS_VALID(receiverNow))
    return GST_CLOCK_TIME_NONE;
  // How long ago it was captured, taken off the receiver's now; a time before the receiver started is its start.
  const GstClockTime age = feederNow > captured ? feederNow - captured : 0;
  return receiverNow > age ? receiverNow - age : 0;
}

GstElement* makeLiveSource(const char* name) {
  GstElement* source = gst_element_factory_make("appsrc", name);
  // Bounded: a receiver that stalls loses its oldest media instead of growing without limit.
  g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "min-latency", gint64(0),
               "max-bytes", guint64(4 << 20), "max-buffers", guint64(0), "max-time", guint64(0), nullptr);
  gst_util_set_object_arg(G_OBJECT(source), "leaky-type", "downstream");
  return source;
}

MediaBridge::MediaBridge(GstElement* tee, GstElement* appsrc, bool leaky, Timing timing, FeederAlive feederAlive,
                         CapsHook onCaps, Filter filter)
    : feederAlive_(std::move(feederAlive)) {
  GstElement* queue = gst_element_factory_make("queue", nullptr);
  if (leaky)
    g_object_set(queue, "leaky", 2, "max-size-buffers", 3u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  // No preroll and no clock: the receiving pipeline decides when media is presented.
  g_object_set(sink, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
  auto* link = new Link{GST_ELEMENT(gst_object_ref(appsrc)), timing, std::move(onCaps), std::move(filter)};
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink* appsink, gpointer data) { return onSample(GST_ELEMENT(appsink), data); };
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, link,
                             [](gpointer data) { delete static_cast<Link*>(data); });
  branch_ = TeeBranch(tee, {queue, sink});
}

MediaBridge::~MediaBridge() {
  release();
}

void MediaBridge::release() {
  if (feederAlive_())
    branch_.detach();
  else
    branch_.abandon();
}

GstFlowReturn MediaBridge::onSample(GstElement* appsink, gpointer data) {
  auto* link = static_cast<Link*>(data);
  GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(appsink));
  if (!sample)
    return GST_FLOW_EOS;
  GstCaps* caps = gst_sample_get_caps(sample);
  if (caps && (!link->caps || !gst_caps_is_equal(caps, link->caps))) {
    gst_caps_replace(&link->caps, caps);
    if (link->onCaps)
      link->onCaps(caps);
    gst_app_src_set_caps(GST_APP_SRC(link->appsrc), caps);
  }
  // A shallow copy shares the memory; its time moves to the receiving pipeline's clock.
  GstBuffer* buffer = gst_buffer_copy(gst_sample_get_buffer(sample));
  const GstClockTime time = link->timing == Timing::Captured
                                ? receivingTime(appsink, link->appsrc, gst_sample_get_segment(sample), buffer)
                                : GST_CLOCK_TIME_NONE;
  GST_BUFFER_PTS(buffer) = time;
  GST_BUFFER_DTS(buffer) = time;
  gst_sample_unref(sample);
  // A receiver that is not running yet or stopped already refuses; the feeding side keeps going regardless.
  if (!link->filter) {
    gst_app_src_push_buffer(GST_APP_SRC(link->appsrc), buffer);
    return GST_FLOW_OK;
  }
  for (GstBuffer* passed : link->filter(buffer))
    gst_app_src_push_buffer(GST_APP_SRC(link->appsrc), passed);
  return GST_FLOW_OK;
}

std::unique_ptr<MediaBridge> bridgeFromTrack(const TrackPtr& track, GstElement* appsrc, bool leaky,
                                             MediaBridge::CapsHook onCaps) {
  auto* output = dynamic_cast<TrackOutput*>(track.get());
  if (!output || !output->pipeline())
    return nullptr;
  GstPtr<GstElement> tee(gst_bin_get_by_name(GST_BIN(output->pipeline()), "out"));
  if (!tee)
    return nullptr;
  // A stopped track has dropped its pipeline, and the branch with it.
  const auto alive = [weak = std::weak_ptr<MediaTrack>(track), output] { return weak.lock() && output->pipeline(); };
  return std::make_unique<MediaBridge>(tee.get(), appsrc, leaky, MediaBridge::Timing::Captured, alive,
                                       std::move(onCaps));
}

}  // namespace zelvaro::media::gst
