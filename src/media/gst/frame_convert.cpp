/*
 * Moves I420 video between GStreamer and Qt. toVideoFrame copies a sample's three planes into a
 * frame that Qt owns, and paintBlack blanks a buffer in place.
 */
#include "frame_convert.h"

#include <gst/video/video.h>

#include <algorithm>
#include <cstring>

namespace zelvaro::media::gst {

QVideoFrame toVideoFrame(GstSample* sample) {
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
      GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420)
    return {};
  GstVideoFrame in;
  if (!gst_video_frame_map(&in, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
    return {};
  QVideoFrame out(QVideoFrameFormat(QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info)),
                                    QVideoFrameFormat::Format_YUV420P));
  if (out.map(QVideoFrame::WriteOnly)) {
    for (int plane = 0; plane < 3; ++plane) {
      const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&in, plane);
      const int inStride = GST_VIDEO_FRAME_PLANE_STRIDE(&in, plane);
      const int outStride = out.bytesPerLine(plane);
      // Each row copies the smallest of the component width and the two strides, so stride padding
      // on either side is never overrun. A 641-pixel-wide frame copies 321 bytes per chroma row.
      const int rowBytes = std::min({GST_VIDEO_FRAME_COMP_WIDTH(&in, plane), inStride, outStride});
      const auto* from = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&in, plane));
      uchar* to = out.bits(plane);
      for (int row = 0; row < rows; ++row)
        std::memcpy(to + row * outStride, from + row * inStride, rowBytes);
    }
    out.unmap();
  }
  gst_video_frame_unmap(&in);
  return out;
}

void paintBlack(GstBuffer* buffer, const GstVideoInfo* info) {
  GstVideoFrame frame;
  // A buffer that cannot be mapped for writing is left as it was.
  if (!gst_video_frame_map(&frame, const_cast<GstVideoInfo*>(info), buffer, GST_MAP_WRITE))
    return;
  // Video-range black: luma 16, both chroma planes at their midpoint.
  for (int plane = 0; plane < 3; ++plane) {
    const int value = plane == 0 ? 16 : 128;
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
    // Whole strides are filled, row padding included, over each plane's component height.
    std::memset(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane), value, stride * GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane));
  }
  gst_video_frame_unmap(&frame);
}

}  // namespace zelvaro::media::gst
