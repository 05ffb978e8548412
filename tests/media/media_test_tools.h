#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QVideoFrame>
#include <vector>

#include "capture_track.h"
#include "media.h"

namespace zelvaro::test {

// The pre-join screen's request.
inline media::CaptureConstraints preJoinConstraints() {
  media::CaptureConstraints constraints;
  constraints.facingMode = QStringLiteral("user");
  constraints.width = 1280;
  constraints.height = 720;
  constraints.frameRate = 24;
  return constraints;
}

inline media::gst::CaptureTrack* captureTrack(const media::StreamPtr& stream, media::MediaKind kind) {
  return dynamic_cast<media::gst::CaptureTrack*>(stream->firstOf(kind).get());
}

// A named element of a track's pipeline, with a reference the caller drops.
inline GstElement* element(media::gst::CaptureTrack* track, const char* name) {
  return gst_bin_get_by_name(GST_BIN(track->pipeline()), name);
}

// Every sample the appsink named "out" of a pipeline that ends by itself gives, in order (the caller drops them); none
// when the description does not parse.
inline std::vector<GstSample*> samplesOf(const char* description) {
  GError* error = nullptr;
  GstElement* source = gst_parse_launch(description, &error);
  if (error) {
    g_error_free(error);
    if (source)
      gst_object_unref(source);
    return {};
  }
  GstElement* out = gst_bin_get_by_name(GST_BIN(source), "out");
  gst_element_set_state(source, GST_STATE_PLAYING);
  std::vector<GstSample*> samples;
  while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(out)))
    samples.push_back(sample);
  gst_element_set_state(source, GST_STATE_NULL);
  gst_object_unref(out);
  gst_object_unref(source);
  return samples;
}

inline int countAppSinks(GstElement* pipeline) {
  int count = 0;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
    if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "appsink") == 0)
      ++count;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return count;
}

// The luma plane of a frame, row by row without padding.
inline QByteArray luma(QVideoFrame frame) {
  QByteArray bytes;
  if (!frame.map(QVideoFrame::ReadOnly))
    return bytes;
  for (int row = 0; row < frame.height(); ++row)
    bytes.append(reinterpret_cast<const char*>(frame.bits(0) + row * frame.bytesPerLine(0)), frame.width());
  frame.unmap();
  return bytes;
}

inline bool isBlack(const QVideoFrame& frame) {
  const QByteArray y = luma(frame);
  return !y.isEmpty() && y.count(char(16)) == y.size();
}

}  // namespace zelvaro::test
