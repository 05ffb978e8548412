/*
 * Hides gaps in an encoder's input time: the sink-pad probe pulls each buffer's timestamps back by
 * an accumulated offset so the encoder sees continuous frames, and the src-pad probe adds the
 * offset back so output keeps its original times. The offset grows only on the first timed input
 * after resuming_ is set, and only when that input lies past the last kept frame plus one frame
 * duration.
 */
#include "encoder_timeline.h"

namespace zelvaro::media::gst {

namespace {

// Moves a buffer's times by `delta` (which may be negative), making it writable first.
void shift(GstPadProbeInfo* info, GstClockTimeDiff delta) {
  // Making it writable may yield a different buffer, which is why the probe's data is repointed at
  // it afterwards.
  GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
  if (GST_BUFFER_PTS_IS_VALID(buffer))
    GST_BUFFER_PTS(buffer) = GstClockTime(GstClockTimeDiff(GST_BUFFER_PTS(buffer)) + delta);
  if (GST_BUFFER_DTS_IS_VALID(buffer))
    GST_BUFFER_DTS(buffer) = GstClockTime(GstClockTimeDiff(GST_BUFFER_DTS(buffer)) + delta);
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
}

}  // namespace

EncoderTimeline::EncoderTimeline(GstElement* encoder) {
  GstPad* sink = gst_element_get_static_pad(encoder, "sink");
  GstPad* src = gst_element_get_static_pad(encoder, "src");
  gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, &EncoderTimeline::onInput, this, nullptr);
  gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, &EncoderTimeline::onOutput, this, nullptr);
  gst_object_unref(sink);
  gst_object_unref(src);
}

GstPadProbeReturn EncoderTimeline::onInput(GstPad*, GstPadProbeInfo* info, gpointer self) {
  auto* timeline = static_cast<EncoderTimeline*>(self);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!GST_BUFFER_PTS_IS_VALID(buffer))
    return GST_PAD_PROBE_OK;
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (GST_BUFFER_DURATION_IS_VALID(buffer) && GST_BUFFER_DURATION(buffer) > 0)
    timeline->frameDuration_ = GST_BUFFER_DURATION(buffer);
  // Example: lastPts_ 1.000 s, frameDuration_ 33 ms, offset 0, new pts 5.000 s gives continued
  // 1.033 s, so offset becomes 3.967 s and this frame lands at 1.033 s.
  if (timeline->resuming_.exchange(false) && GST_CLOCK_TIME_IS_VALID(timeline->lastPts_)) {
    const GstClockTime continued = timeline->lastPts_ + timeline->frameDuration_;
    if (pts > timeline->offset_ + continued)
      timeline->offset_ = pts - continued;
  }
  if (pts < timeline->offset_)
    return GST_PAD_PROBE_DROP;  // older than the gap already closed: out of order, and without a place in the timeline
  if (timeline->offset_ > 0)
    shift(info, -GstClockTimeDiff(timeline->offset_));
  // Kept in shifted time, which is the timeline the continuation check measures against.
  timeline->lastPts_ = pts - timeline->offset_;
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn EncoderTimeline::onOutput(GstPad*, GstPadProbeInfo* info, gpointer self) {
  auto* timeline = static_cast<EncoderTimeline*>(self);
  if (timeline->offset_ > 0)
    shift(info, GstClockTimeDiff(timeline->offset_));
  return GST_PAD_PROBE_OK;
}

}  // namespace zelvaro::media::gst
