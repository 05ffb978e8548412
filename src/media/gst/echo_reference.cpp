/*
 * Taps the playout's output so that each microphone's echo path hears the far end, stamped with
 * the time it is heard. A buffer probe on the feed pad downmixes each buffer to mono. It hands the
 * samples to every live listener together with base time plus running time plus the configured
 * latency. A second probe keeps that latency current from upstream LATENCY events.
 */
#include "echo_reference.h"

#include <algorithm>

namespace zelvaro::media::gst {

GstClockTime runningTimeOf(GstPad* pad, GstBuffer* buffer) {
  GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
  if (!event)
    return GST_CLOCK_TIME_NONE;
  const GstSegment* segment = nullptr;
  gst_event_parse_segment(event, &segment);
  // A PTS outside the segment converts to none, which callers then skip.
  const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
  gst_event_unref(event);
  return running;
}

gulong watchLatency(GstPad* pad, std::atomic<GstClockTime>* latency) {
  return gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
      [](GstPad*, GstPadProbeInfo* info, gpointer into) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_LATENCY) {
          GstClockTime value = 0;
          gst_event_parse_latency(event, &value);
          *static_cast<std::atomic<GstClockTime>*>(into) = value;
        }
        return GST_PAD_PROBE_OK;
      },
      latency, nullptr);
}

EchoReference::EchoReference(GstPad* feed) : feed_(GST_PAD(gst_object_ref(feed))) {
  bufferProbe_ = gst_pad_add_probe(feed_, GST_PAD_PROBE_TYPE_BUFFER, &EchoReference::onBuffer, this, nullptr);
  latencyProbe_ = watchLatency(feed_, &latency_);
}

EchoReference::~EchoReference() {
  gst_pad_remove_probe(feed_, bufferProbe_);
  gst_pad_remove_probe(feed_, latencyProbe_);
  gst_object_unref(feed_);
}

void EchoReference::add(const std::shared_ptr<EchoListener>& listener) {
  std::lock_guard hold(lock_);
  // Expired listeners are pruned only here, on add; onBuffer just skips them.
  std::erase_if(listeners_, [](const std::weak_ptr<EchoListener>& held) { return held.expired(); });
  listeners_.push_back(listener);
}

GstPadProbeReturn EchoReference::onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
  auto* reference = static_cast<EchoReference*>(self);
  const GstClockTime latency = reference->latency_;
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  const GstClockTime running = runningTimeOf(pad, buffer);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  int channels = 0;
  if (caps) {
    gst_structure_get_int(gst_caps_get_structure(caps, 0), "channels", &channels);
    gst_caps_unref(caps);
  }
  GstMapInfo map;
  // Nothing is told before the first LATENCY event, before the segment, or when the caps carry no
  // channel count.
  if (!GST_CLOCK_TIME_IS_VALID(latency) || !GST_CLOCK_TIME_IS_VALID(running) || channels < 1 ||
      !gst_buffer_map(buffer, &map, GST_MAP_READ))
    return GST_PAD_PROBE_OK;
  const GstClockTime heard = gst_element_get_base_time(GST_PAD_PARENT(pad)) + running + latency;
  const auto* samples = reinterpret_cast<const gint16*>(map.data);
  // A 10 ms stereo buffer of 1920 bytes holds 960 samples, giving 480 frames, each the integer
  // average of its two channels.
  const size_t frames = map.size / sizeof(gint16) / size_t(channels);
  reference->mono_.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    int sum = 0;
    for (int c = 0; c < channels; ++c)
      sum += samples[i * size_t(channels) + size_t(c)];
    reference->mono_[i] = gint16(sum / channels);
  }
  gst_buffer_unmap(buffer, &map);
  // Listeners are copied out under the lock and called after it is released, so lock_ is never
  // held while a listener runs.
  std::vector<std::shared_ptr<EchoListener>> listeners;
  {
    std::lock_guard hold(reference->lock_);
    for (const std::weak_ptr<EchoListener>& held : reference->listeners_)
      if (std::shared_ptr<EchoListener> listener = held.lock())
        listeners.push_back(std::move(listener));
  }
  for (const std::shared_ptr<EchoListener>& listener : listeners)
    listener->played(reference->mono_.data(), frames, heard);
  return GST_PAD_PROBE_OK;
}

}  // namespace zelvaro::media::gst
