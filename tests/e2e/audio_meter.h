#pragma once

#include <gst/app/gstappsink.h>

#include <atomic>

namespace zelvaro::test {

// An audio output that measures instead of playing: the loudest 16-bit sample since the last reset.
class AudioMeter {
 public:
  // The sink element to give a playout (which takes it).
  GstElement* makeSink() {
    GstElement* sink = gst_element_factory_make("appsink", "meter");
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer self) {
      GstSample* sample = gst_app_sink_pull_sample(appsink);
      if (!sample)
        return GST_FLOW_EOS;
      GstMapInfo map;
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        int loudest = 0;
        const auto* samples = reinterpret_cast<const gint16*>(map.data);
        for (gsize i = 0; i < map.size / 2; ++i)
          loudest = std::max(loudest, std::abs(int(samples[i])));
        auto& peak = static_cast<AudioMeter*>(self)->peak_;
        peak = std::max(peak.load(), loudest);
        gst_buffer_unmap(buffer, &map);
      }
      gst_sample_unref(sample);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    return sink;
  }
  int peak() const { return peak_; }
  void reset() { peak_ = 0; }

 private:
  std::atomic<int> peak_ = 0;
};

}  // namespace zelvaro::test
