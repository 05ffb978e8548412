#include "media_bridge.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include "gst_ptr.h"
#include "track_output.h"

namespace zelvaro::media::gst {

// The feeding side's state, owned by the appsink's callbacks and freed with them.
struct MediaBridge::Link {
  GstElement* appsrc;
  CapsHook onCaps;
  GstCaps* caps = nullptr;

  ~Link() {
    if (caps)
      gst_caps_unref(caps);
    gst_object_unref(appsrc);
  }
};

GstElement* makeLiveSource(const char* name) {
  GstElement* source = gst_element_factory_make("appsrc", name);
  // Bounded: a receiver that stalls loses its oldest media instead of growing without limit.
  g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "min-latency", gint64(0),
               "max-bytes", guint64(4 << 20), "max-buffers", guint64(0), "max-time", guint64(0), nullptr);
  gst_util_set_object_arg(G_OBJECT(source), "leaky-type", "downstream");
  return source;
}

MediaBridge::MediaBridge(GstElement* tee, GstElement* appsrc, bool leaky, FeederAlive feederAlive, CapsHook onCaps)
    : feederAlive_(std::move(feederAlive)) {
  GstElement* queue = gst_element_factory_make("queue", nullptr);
  if (leaky)
    g_object_set(queue, "leaky", 2, "max-size-buffers", 3u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  // No preroll and no clock: the receiving pipeline decides when media is presented.
  g_object_set(sink, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
  auto* link = new Link{GST_ELEMENT(gst_object_ref(appsrc)), std::move(onCaps)};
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
  // A shallow copy shares the memory; clearing its times lets the receiving side stamp it with its own clock.
  GstBuffer* buffer = gst_buffer_copy(gst_sample_get_buffer(sample));
  GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  gst_sample_unref(sample);
  // A receiver that is not running yet or stopped already refuses; the feeding side keeps going regardless.
  gst_app_src_push_buffer(GST_APP_SRC(link->appsrc), buffer);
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
  return std::make_unique<MediaBridge>(tee.get(), appsrc, leaky, alive, std::move(onCaps));
}

}  // namespace zelvaro::media::gst
