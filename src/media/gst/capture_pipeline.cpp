#include "capture_pipeline.h"

#include <initializer_list>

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

GstElement* chain(const char* name, std::initializer_list<GstElement*> elements) {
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

}  // namespace

GstElement* buildCameraPipeline(GstDevice* device, const CaptureConstraints& constraints) {
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", nullptr);
  GstStructure* shape = gst_caps_get_structure(caps, 0);
  if (constraints.width > 0)
    gst_structure_set(shape, "width", G_TYPE_INT, constraints.width, nullptr);
  if (constraints.height > 0)
    gst_structure_set(shape, "height", G_TYPE_INT, constraints.height, nullptr);
  if (constraints.frameRate > 0)
    gst_structure_set(shape, "framerate", GST_TYPE_FRACTION, constraints.frameRate, 1, nullptr);
  GstElement* filter = make("capsfilter", "constraints");
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  return chain("camera", {source(device), make("videoconvert"), make("videoscale"), make("videorate"), filter,
                          make("identity", "gate"), tee()});
}

GstElement* buildDisplayPipeline(GstElement* source) {
  if (!source)
    throw MediaError(QStringLiteral("The media engine is incomplete: screen capture is missing."));
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "framerate", GST_TYPE_FRACTION,
                                      kDisplayFrameRate, 1, nullptr);
  GstElement* filter = make("capsfilter", "constraints");
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  return chain("display", {source, make("videoconvert"), make("videorate"), filter, make("identity", "gate"), tee()});
}

GstElement* buildMicrophonePipeline(GstDevice* device, const CaptureConstraints& constraints) {
  // webrtcdsp works on 16-bit audio at 48 kHz; mono is what a voice needs.
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, 48000,
                                      "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr);
  GstElement* filter = make("capsfilter", "constraints");
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  GstElement* gate = make("volume", "gate");
  const bool processing = constraints.echoCancellation || constraints.noiseSuppression || constraints.autoGainControl;
  GstElement* dsp = processing ? gst_element_factory_make("webrtcdsp", "dsp") : nullptr;
  if (!dsp)
    return chain("microphone", {source(device), make("audioconvert"), make("audioresample"), filter, gate, tee()});
  g_object_set(dsp, "echo-cancel", gboolean(constraints.echoCancellation), "noise-suppression",
               gboolean(constraints.noiseSuppression), "gain-control", gboolean(constraints.autoGainControl), "probe",
               kEchoProbeName, nullptr);
  return chain("microphone", {source(device), make("audioconvert"), make("audioresample"), filter, dsp, gate, tee()});
}

}  // namespace zelvaro::media::gst
