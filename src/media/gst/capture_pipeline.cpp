#include "capture_pipeline.h"

#include <atomic>
#include <string>
#include <vector>

#include "camera_modes.h"

namespace zelvaro::media::gst {

namespace {

GstElement* make(const char* factory, const char* name = nullptr) {
  GstElement* element = gst_element_factory_make(factory, name);
  if (!element)
    throw MediaError(QStringLiteral("The media engine is incomplete: %1 is missing.").arg(QLatin1String(factory)));
  return element;
}

GstElement* source(GstDevice* device) {
  GstElement* element = gst_device_create_element(device, "source");
  if (!element)
    throw MediaError(QStringLiteral("The device cannot be opened."));
  return element;
}

GstElement* chain(const char* name, const std::vector<GstElement*>& elements) {
  GstElement* pipeline = gst_pipeline_new(name);
  GstElement* previous = nullptr;
  for (GstElement* element : elements) {
    gst_bin_add(GST_BIN(pipeline), element);
    if (previous && !gst_element_link(previous, element)) {
      gst_object_unref(pipeline);
      throw MediaError(QStringLiteral("The device gives a format that cannot be used."));
    }
    previous = element;
  }
  return pipeline;
}

GstElement* tee() {
  GstElement* element = make("tee", "out");
  g_object_set(element, "allow-not-linked", TRUE, nullptr);
  return element;
}

GstElement* capsFilter(const char* name, GstCaps* caps) {
  GstElement* filter = make("capsfilter", name);
  g_object_set(filter, "caps", caps, nullptr);
  return filter;
}

// I420 at the wanted size and frame rate, the rate never above what the mode really sends: nothing is repeated to
// make up the difference.
GstCapsPtr cameraOutput(const CaptureConstraints& constraints, const CameraMode& mode) {
  GstCapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", nullptr));
  GstStructure* shape = gst_caps_get_structure(caps.get(), 0);
  if (constraints.width > 0)
    gst_structure_set(shape, "width", G_TYPE_INT, constraints.width, nullptr);
  if (constraints.height > 0)
    gst_structure_set(shape, "height", G_TYPE_INT, constraints.height, nullptr);
  if (constraints.frameRate <= 0)
    return caps;
  if (mode.rateNum > 0 && gst_util_fraction_compare(mode.rateNum, mode.rateDen, constraints.frameRate, 1) < 0)
    gst_structure_set(shape, "framerate", GST_TYPE_FRACTION, mode.rateNum, mode.rateDen, nullptr);
  else
    gst_structure_set(shape, "framerate", GST_TYPE_FRACTION, constraints.frameRate, 1, nullptr);
  return caps;
}

// The far end for the echo canceller, in the microphone's own pipeline: webrtcdsp pairs what it captures with the
// far end by running time, which only compares within one pipeline. Each microphone has its own probe (a probe
// serves one canceller), named uniquely in the process (webrtcdsp finds it by name among all).
void addFarBranch(GstElement* pipeline, GstElement* dsp) {
  static std::atomic<int> made = 0;
  const std::string name = "zelvaro-echo-" + std::to_string(++made);
  GstElement* far = make("appsrc", "echo-far");
  const GstCapsPtr caps(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, 48000,
                                            "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved",
                                            nullptr));
  // Live without latency of its own; bounded to a second, dropping the oldest, should nothing take it.
  g_object_set(far, "caps", caps.get(), "is-live", TRUE, "format", GST_FORMAT_TIME, "min-latency", gint64(0),
               "max-bytes", guint64(96000), nullptr);
  gst_util_set_object_arg(G_OBJECT(far), "leaky-type", "downstream");
  GstElement* probe = make("webrtcechoprobe", name.c_str());
  GstElement* sink = make("fakesink");
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), far, probe, sink, nullptr);
  gst_element_link_many(far, probe, sink, nullptr);
  g_object_set(dsp, "probe", name.c_str(), nullptr);
}

}  // namespace

GstElement* buildCameraPipeline(GstDevice* device, const CaptureConstraints& constraints) {
  const GstCapsPtr offered(gst_device_get_caps(device));
  const CameraMode mode = chooseCameraMode(offered.get(), constraints, jpegDecoderPresent());
  std::vector<GstElement*> elements{source(device)};
  if (mode.caps)
    elements.push_back(capsFilter("mode", mode.caps.get()));
  if (mode.jpeg)
    elements.push_back(make("jpegdec"));
  GstElement* rate = make("videorate");
  g_object_set(rate, "drop-only", TRUE, nullptr);
  const GstCapsPtr output = cameraOutput(constraints, mode);
  elements.insert(elements.end(), {make("videoconvert"), make("videoscale"), rate,
                                   capsFilter("constraints", output.get()), make("identity", "gate"), tee()});
  return chain("camera", elements);
}

GstElement* buildDisplayPipeline(GstElement* source) {
  if (!source)
    throw MediaError(QStringLiteral("The media engine is incomplete: screen capture is missing."));
  const GstCapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "framerate",
                                            GST_TYPE_FRACTION, kDisplayFrameRate, 1, nullptr));
  return chain("display", {source, make("videoconvert"), make("videorate"), capsFilter("constraints", caps.get()),
                           make("identity", "gate"), tee()});
}

GstElement* buildMicrophonePipeline(GstDevice* device, const CaptureConstraints& constraints) {
  // webrtcdsp works on 16-bit audio at 48 kHz; mono is what a voice needs.
  const GstCapsPtr caps(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, 48000,
                                            "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved",
                                            nullptr));
  GstElement* filter = capsFilter("constraints", caps.get());
  GstElement* gate = make("volume", "gate");
  const bool processing = constraints.echoCancellation || constraints.noiseSuppression || constraints.autoGainControl;
  GstElement* dsp = processing ? gst_element_factory_make("webrtcdsp", "dsp") : nullptr;
  if (!dsp)
    return chain("microphone", {source(device), make("audioconvert"), make("audioresample"), filter, gate, tee()});
  g_object_set(dsp, "echo-cancel", gboolean(constraints.echoCancellation), "noise-suppression",
               gboolean(constraints.noiseSuppression), "gain-control", gboolean(constraints.autoGainControl), nullptr);
  // The least suppression after the echo is subtracted: the near end keeps most of its voice while both talk, and the
  // echo left is still far below hearing. The noise suppressor at its high level, as browsers use it: the gain
  // control lifts a quiet room's noise back up by about 9 dB (bench/echo measures both).
  gst_util_set_object_arg(G_OBJECT(dsp), "echo-suppression-level", "low");
  gst_util_set_object_arg(G_OBJECT(dsp), "noise-suppression-level", "high");
  GstElement* microphone =
      chain("microphone", {source(device), make("audioconvert"), make("audioresample"), filter, dsp, gate, tee()});
  if (constraints.echoCancellation)
    addFarBranch(microphone, dsp);
  return microphone;
}

}  // namespace zelvaro::media::gst
