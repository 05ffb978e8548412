/*
 * Grabs a single picture from a caller-given source element. It builds a throwaway pipeline
 * (source, videoconvert, videoscale, appsink) that asks for BGRx within the box and plays it. It
 * then waits on the UI thread for whichever comes first: a sample, a bus error or the time limit.
 * A shared StillWait joins the streaming thread, the bus handler and the waiting coroutine, and
 * the pipeline is set to NULL before the result is returned.
 */
#include "still_capture.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QCoreApplication>
#include <atomic>
#include <cstring>

#include "gst_ptr.h"
#include "one_shot.h"

namespace zelvaro::media::gst {

namespace {

// Shared by the pipeline's threads and the waiting coroutine: the first picture or failure settles it, on the UI
// thread.
struct StillWait {
  OneShot<Still>::Ptr shot = OneShot<Still>::create();
  std::atomic<bool> done = false;

  void settle(Still still) {
    // exchange makes settling happen once: a sample or error after the first finds done already
    // true and is ignored.
    if (done.exchange(true))
      return;
    // The OneShot is fulfilled on the application object's thread, so the coroutine resumes there
    // rather than on a streaming thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [shot = shot, still = std::move(still)] { shot->fulfil(still); },
        Qt::QueuedConnection);
  }
};

Still stillFrom(GstSample* sample) {
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
    return {};
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
    return {};
  Still still{GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), {}};
  // BGRx takes 4 bytes per pixel, so a 320-wide picture needs 1280 bytes per row.
  const int rowBytes = still.width * 4;
  still.pixels.resize(qsizetype(rowBytes) * still.height);
  const auto* rows = static_cast<const char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  // Rows are copied one at a time because the plane stride may exceed the packed row; with a
  // stride of 1344 and 1280 packed bytes, 64 padding bytes per row are skipped.
  for (int y = 0; y < still.height; ++y)
    std::memcpy(still.pixels.data() + qsizetype(y) * rowBytes, rows + qsizetype(y) * stride, size_t(rowBytes));
  gst_video_frame_unmap(&frame);
  return still;
}

}  // namespace

QCoro::Task<Still> captureStill(GstElement* source, int maxWidth, int maxHeight, std::chrono::milliseconds limit) {
  GstPtr<GstElement> pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("still"))));
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* scale = gst_element_factory_make("videoscale", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!source || !convert || !scale || !sink) {
    // Each element made here is still floating; sinking and then unreffing frees it, and a null
    // one is skipped.
    for (GstElement* element : {source, convert, scale, sink})
      if (element)
        gst_object_unref(gst_object_ref_sink(element));
    co_return Still{};
  }
  // Ranges, not sizes: the scaler then keeps the picture's shape inside the box.
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", GST_TYPE_INT_RANGE, 1,
                                      std::max(1, maxWidth), "height", GST_TYPE_INT_RANGE, 1, std::max(1, maxHeight),
                                      "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
  // Only the newest buffer is held and the sink does not wait on the clock, so a fast source never
  // blocks its streaming thread.
  g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 1, "drop", TRUE, nullptr);
  gst_caps_unref(caps);
  gst_bin_add_many(GST_BIN(pipeline.get()), source, convert, scale, sink, nullptr);
  // Once added, the elements belong to the pipeline, which GstPtr releases on this early return.
  if (!gst_element_link_many(source, convert, scale, sink, nullptr))
    co_return Still{};

  using WaitPtr = std::shared_ptr<StillWait>;
  const auto wait = std::make_shared<StillWait>();
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink* appSink, gpointer data) {
    if (GstSample* sample = gst_app_sink_pull_sample(appSink)) {
      (*static_cast<WaitPtr*>(data))->settle(stillFrom(sample));
      gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
  };
  // Each callback owner gets its own heap copy of the shared pointer, freed by its destroy notify,
  // so the StillWait lives as long as the sink, the bus or this coroutine still needs it.
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new WaitPtr(wait),
                             [](gpointer data) { delete static_cast<WaitPtr*>(data); });
  // A source that fails (a window closed meanwhile) settles the wait at once; every message is dropped, since nobody
  // reads this bus.
  GstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
  gst_bus_set_sync_handler(
      bus.get(),
      [](GstBus*, GstMessage* message, gpointer data) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
          (*static_cast<WaitPtr*>(data))->settle({});
        return GST_BUS_DROP;
      },
      new WaitPtr(wait), [](gpointer data) { delete static_cast<WaitPtr*>(data); });

  Still still;
  if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
    still = (co_await OneShot<Still>::wait(wait->shot, limit)).value_or(Still{});
  // Stopping here ends the streaming before the pipeline is released; a sample arriving meanwhile
  // only meets an already settled wait.
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  co_return still;
}

}  // namespace zelvaro::media::gst
