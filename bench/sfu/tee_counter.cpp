/*
 * Attaches a buffer probe to the sink pad of the tee named "out" in a TrackOutput's pipeline. The
 * probe counts buffers until destruction, which removes it and drops the pad reference.
 */
#include "tee_counter.h"

#include "track_output.h"

namespace zelvaro::bench {

TeeCounter::TeeCounter(const media::TrackPtr& track) {
  const auto* output = dynamic_cast<const media::gst::TrackOutput*>(track.get());
  GstElement* pipeline = output ? output->pipeline() : nullptr;
  GstElement* tee = pipeline ? gst_bin_get_by_name(GST_BIN(pipeline), "out") : nullptr;
  if (!tee)
    return;
  pad_ = gst_element_get_static_pad(tee, "sink");
  gst_object_unref(tee);
  probe_ = gst_pad_add_probe(
      pad_, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer self) {
        // Pad probes run on a streaming thread, hence the atomic counter.
        ++static_cast<TeeCounter*>(self)->buffers_;
        return GST_PAD_PROBE_OK;
      },
      this, nullptr);
}

TeeCounter::~TeeCounter() {
  if (!pad_)
    return;
  gst_pad_remove_probe(pad_, probe_);
  gst_object_unref(pad_);
}

}  // namespace zelvaro::bench
