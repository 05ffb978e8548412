#include "echo_path.h"

#include <gst/app/gstappsrc.h>

#include <cstdlib>

#include "gst_ptr.h"
#include "media_log.h"

namespace zelvaro::media::gst {

namespace {

// The canceller finds the echo from about 10 ms before to 40 ms after where it is told it is (measured with
// bench/echo): the far end is moved on by the delay less this, the middle of that reach.
constexpr GstClockTime kMargin = 20 * GST_MSECOND;
// Estimated every so often, and believed when two estimates in a row agree this closely.
constexpr GstClockTime kEstimateEvery = 200 * GST_MSECOND;
constexpr GstClockTime kAgreement = 4 * GST_MSECOND;

GstClockTimeDiff distance(GstClockTime a, GstClockTime b) {
  return std::abs(GST_CLOCK_DIFF(a, b));
}

}  // namespace

void EchoPath::attach(GstElement* pipeline, EchoReference& reference) {
  GstPtr<GstElement> far(gst_bin_get_by_name(GST_BIN(pipeline), "echo-far"));
  if (!far)
    return;
  GstClock* clock = gst_system_clock_obtain();
  gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
  gst_object_unref(clock);
  auto path = std::make_shared<EchoPath>(pipeline);
  reference.add(path);
  g_object_set_data_full(G_OBJECT(pipeline), "zelvaro-echo-path", new std::shared_ptr<EchoPath>(path),
                         [](gpointer held) { delete static_cast<std::shared_ptr<EchoPath>*>(held); });
}

EchoPath::EchoPath(GstElement* pipeline) : far_(gst_bin_get_by_name(GST_BIN(pipeline), "echo-far")), shift_(0) {
  GstPtr<GstPad> farPad(gst_element_get_static_pad(far_, "src"));
  watchLatency(farPad.get(), &latency_);
  GstPtr<GstElement> dsp(gst_bin_get_by_name(GST_BIN(pipeline), "dsp"));
  GstPtr<GstPad> heard(gst_element_get_static_pad(dsp.get(), "sink"));
  gst_pad_add_probe(heard.get(), GST_PAD_PROBE_TYPE_BUFFER, &EchoPath::onCaptured, this, nullptr);
}

EchoPath::~EchoPath() {
  gst_object_unref(far_);
}

void EchoPath::played(const gint16* samples, size_t count, GstClockTime at) {
  {
    std::lock_guard hold(lock_);
    estimator_.played(samples, count, at);
  }
  const GstClockTime latency = latency_;
  const GstClockTime base = gst_element_get_base_time(far_);
  // The probe takes a buffer as heard at its running time plus the pipeline's latency.
  const GstClockTime due = at + shift_;
  if (!GST_CLOCK_TIME_IS_VALID(latency) || due < base + latency)
    return;
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, count * sizeof(gint16), nullptr);
  gst_buffer_fill(buffer, 0, samples, count * sizeof(gint16));
  GST_BUFFER_PTS(buffer) = due - base - latency;
  GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(count, GST_SECOND, 48000);
  gst_app_src_push_buffer(GST_APP_SRC(far_), buffer);
}

void EchoPath::captured(const gint16* samples, size_t count, GstClockTime at) {
  std::lock_guard hold(lock_);
  estimator_.captured(samples, count, at);
  if (at < nextEstimate_)
    return;
  nextEstimate_ = at + kEstimateEvery;
  const std::optional<GstClockTime> delay = estimator_.estimate();
  if (!delay)
    return;
  const bool agreed = lastEstimate_ && distance(*lastEstimate_, *delay) <= GstClockTimeDiff(kAgreement);
  lastEstimate_ = delay;
  const GstClockTime shift = *delay > kMargin ? *delay - kMargin : 0;
  if (!agreed || distance(shift, shift_) <= GstClockTimeDiff(kAgreement))
    return;
  qCInfo(lcMedia) << "echo delay" << *delay / GST_MSECOND << "ms: the far end moves on by" << shift / GST_MSECOND
                  << "ms";
  shift_ = shift;
}

GstPadProbeReturn EchoPath::onCaptured(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
  auto* path = static_cast<EchoPath*>(self);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  const GstClockTime running = runningTimeOf(pad, buffer);
  GstMapInfo map;
  if (!GST_CLOCK_TIME_IS_VALID(running) || !gst_buffer_map(buffer, &map, GST_MAP_READ))
    return GST_PAD_PROBE_OK;
  // The microphone pipeline's format: 16-bit mono at 48 kHz.
  path->captured(reinterpret_cast<const gint16*>(map.data), map.size / sizeof(gint16),
                 gst_element_get_base_time(path->far_) + running);
  gst_buffer_unmap(buffer, &map);
  return GST_PAD_PROBE_OK;
}

}  // namespace zelvaro::media::gst
