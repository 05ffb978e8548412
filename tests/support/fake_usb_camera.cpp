#include "fake_usb_camera.h"

#include <gst/base/gstpushsrc.h>
#include <gst/video/video.h>

#include <mutex>

namespace {

using zelvaro::test::kFakeUsbCameraMarks;

constexpr const char* kElementName = "zelvarofakeusbcamera";
constexpr int kMarkBits = 5;  // 1 << kMarkBits == kFakeUsbCameraMarks
constexpr guint8 kBlack = 16;
constexpr guint8 kWhite = 235;
constexpr guint8 kGrey = 96;
constexpr guint8 kLight = 180;

// The side of a mark's cell; even, so that cells start on YUY2's pixel pairs.
int cellSize(int height) {
  return height / 12 & ~1;
}

// The left edge of cell `index` of the row along the top: a white cell, the number's bits (white: 1), a black cell.
int cellX(int cell, int index) {
  return cell / 2 + index * cell;
}

// Paints a rectangle of a YUY2 picture in one grey (x and width even).
void fill(guint8* data, int stride, int x, int y, int width, int height, guint8 luma) {
  for (int row = y; row < y + height; ++row) {
    guint8* pixel = data + row * stride + x * 2;
    for (int i = 0; i < width; ++i) {
      pixel[2 * i] = luma;
      pixel[2 * i + 1] = 128;
    }
  }
}

// Picture `number` of a YUY2 stream: grey, a light square a step further along, the number's mark on top.
GstBuffer* paint(const GstVideoInfo& info, int number) {
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  const int width = GST_VIDEO_INFO_WIDTH(&info);
  const int height = GST_VIDEO_INFO_HEIGHT(&info);
  const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
  fill(map.data, stride, 0, 0, width, height, kGrey);
  const int square = height / 4 & ~1;
  fill(map.data, stride, ((width - square) * number / kFakeUsbCameraMarks) & ~1, height / 2 - square / 2, square,
       square, kLight);
  const int cell = cellSize(height);
  fill(map.data, stride, cellX(cell, 0), cell / 2, cell, cell, kWhite);
  for (int bit = 0; bit < kMarkBits; ++bit)
    fill(map.data, stride, cellX(cell, 1 + bit), cell / 2, cell, cell, (number >> bit & 1) ? kWhite : kBlack);
  fill(map.data, stride, cellX(cell, 1 + kMarkBits), cell / 2, cell, cell, kBlack);
  gst_buffer_unmap(buffer, &map);
  return buffer;
}

// The JPEG image of a raw picture, made by jpegenc; null when it fails.
GstBuffer* encode(GstBuffer* raw, const GstVideoInfo& info) {
  GstCaps* from = gst_video_info_to_caps(&info);
  GstSample* picture = gst_sample_new(raw, from, nullptr, nullptr);
  GstCaps* to = gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, GST_VIDEO_INFO_WIDTH(&info), "height",
                                    G_TYPE_INT, GST_VIDEO_INFO_HEIGHT(&info), nullptr);
  GstSample* image = gst_video_convert_sample(picture, to, GST_CLOCK_TIME_NONE, nullptr);
  GstBuffer* encoded = image ? gst_buffer_ref(gst_sample_get_buffer(image)) : nullptr;
  if (image)
    gst_sample_unref(image);
  gst_caps_unref(to);
  gst_sample_unref(picture);
  gst_caps_unref(from);
  return encoded;
}

struct ZelvaroFakeUsbCamera {
  GstPushSrc parent;
  GstVideoInfo raw;  // the negotiated size and rate, as YUY2 pictures (what is painted before any encoding)
  gboolean jpeg;
  // The pictures sent, made on first use and sent again every kFakeUsbCameraMarks frames.
  GstBuffer* pictures[kFakeUsbCameraMarks];
  guint64 sent;
  GstClockTime first;  // the running time of the first picture
};
struct ZelvaroFakeUsbCameraClass {
  GstPushSrcClass parent_class;
};
G_DEFINE_TYPE(ZelvaroFakeUsbCamera, zelvaro_fake_usb_camera, GST_TYPE_PUSH_SRC)

ZelvaroFakeUsbCamera* cameraOf(gpointer object) {
  return reinterpret_cast<ZelvaroFakeUsbCamera*>(object);
}

void dropPictures(ZelvaroFakeUsbCamera* camera) {
  for (GstBuffer*& picture : camera->pictures)
    gst_clear_buffer(&picture);
}

GstClockTime frameDuration(const ZelvaroFakeUsbCamera* camera) {
  return gst_util_uint64_scale_int(GST_SECOND, GST_VIDEO_INFO_FPS_D(&camera->raw), GST_VIDEO_INFO_FPS_N(&camera->raw));
}

GstClockTime runningTime(GstElement* element) {
  GstClock* clock = gst_element_get_clock(element);
  if (!clock)
    return 0;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  const GstClockTime base = gst_element_get_base_time(element);
  return now > base ? now - base : 0;
}

gboolean setCaps(GstBaseSrc* source, GstCaps* caps) {
  ZelvaroFakeUsbCamera* camera = cameraOf(source);
  const GstStructure* mode = gst_caps_get_structure(caps, 0);
  int width = 0;
  int height = 0;
  int rateNum = 0;
  int rateDen = 1;
  if (!gst_structure_get_int(mode, "width", &width) || !gst_structure_get_int(mode, "height", &height) ||
      !gst_structure_get_fraction(mode, "framerate", &rateNum, &rateDen) || rateNum <= 0)
    return FALSE;
  dropPictures(camera);
  gst_video_info_set_format(&camera->raw, GST_VIDEO_FORMAT_YUY2, width, height);
  GST_VIDEO_INFO_FPS_N(&camera->raw) = rateNum;
  GST_VIDEO_INFO_FPS_D(&camera->raw) = rateDen;
  camera->jpeg = gst_structure_has_name(mode, "image/jpeg");
  return TRUE;
}

gboolean stop(GstBaseSrc* source) {
  ZelvaroFakeUsbCamera* camera = cameraOf(source);
  dropPictures(camera);
  camera->sent = 0;
  return TRUE;
}

// A live source's buffers wait for their time on the clock: the mode's real rate.
void getTimes(GstBaseSrc*, GstBuffer* buffer, GstClockTime* start, GstClockTime* end) {
  *start = GST_BUFFER_PTS(buffer);
  *end = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
}

// A camera hands a picture on once it is whole: one frame late.
gboolean query(GstBaseSrc* source, GstQuery* query) {
  ZelvaroFakeUsbCamera* camera = cameraOf(source);
  if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY || GST_VIDEO_INFO_FPS_N(&camera->raw) <= 0)
    return GST_BASE_SRC_CLASS(zelvaro_fake_usb_camera_parent_class)->query(source, query);
  gst_query_set_latency(query, TRUE, frameDuration(camera), frameDuration(camera));
  return TRUE;
}

GstFlowReturn create(GstPushSrc* source, GstBuffer** out) {
  ZelvaroFakeUsbCamera* camera = cameraOf(source);
  if (GST_VIDEO_INFO_FPS_N(&camera->raw) <= 0)
    return GST_FLOW_NOT_NEGOTIATED;
  const int number = int(camera->sent % kFakeUsbCameraMarks);
  GstBuffer*& picture = camera->pictures[number];
  if (!picture) {
    picture = paint(camera->raw, number);
    if (camera->jpeg) {
      GstBuffer* raw = picture;
      picture = encode(raw, camera->raw);
      gst_buffer_unref(raw);
    }
  }
  if (!picture) {
    GST_ELEMENT_ERROR(source, STREAM, ENCODE, ("The fake camera cannot encode JPEG."), (nullptr));
    return GST_FLOW_ERROR;
  }
  if (camera->sent == 0)
    camera->first = runningTime(GST_ELEMENT(source));
  // A copy shares the picture's memory and takes its own times.
  GstBuffer* buffer = gst_buffer_copy(picture);
  GST_BUFFER_PTS(buffer) =
      camera->first + gst_util_uint64_scale_int(camera->sent * GST_SECOND, GST_VIDEO_INFO_FPS_D(&camera->raw),
                                                GST_VIDEO_INFO_FPS_N(&camera->raw));
  GST_BUFFER_DURATION(buffer) = frameDuration(camera);
  GST_BUFFER_OFFSET(buffer) = camera->sent++;
  *out = buffer;
  return GST_FLOW_OK;
}

void finalize(GObject* object) {
  dropPictures(cameraOf(object));
  G_OBJECT_CLASS(zelvaro_fake_usb_camera_parent_class)->finalize(object);
}

void zelvaro_fake_usb_camera_class_init(ZelvaroFakeUsbCameraClass* klass) {
  auto* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(element, "Fake USB camera", "Source/Video",
                                        "A USB webcam's modes at their real rates", "Zelvaro");
  GstCaps* caps = gst_caps_from_string(zelvaro::test::kFakeUsbCameraCaps);
  gst_element_class_add_pad_template(element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_caps_unref(caps);
  auto* base = GST_BASE_SRC_CLASS(klass);
  base->set_caps = setCaps;
  base->stop = stop;
  base->get_times = getTimes;
  base->query = query;
  GST_PUSH_SRC_CLASS(klass)->create = create;
  G_OBJECT_CLASS(klass)->finalize = finalize;
}

void zelvaro_fake_usb_camera_init(ZelvaroFakeUsbCamera* camera) {
  gst_base_src_set_live(GST_BASE_SRC(camera), TRUE);
  gst_base_src_set_format(GST_BASE_SRC(camera), GST_FORMAT_TIME);
}

// The mean luma of the middle of a mark's cell.
int cellLuma(const GstVideoFrame& frame, int cell, int index) {
  const auto* luma = static_cast<const guint8*>(GST_VIDEO_FRAME_COMP_DATA(&frame, 0));
  const int stride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, 0);
  const int step = GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 0);
  int sum = 0;
  int count = 0;
  for (int y = cell / 2 + cell / 4; y < cell / 2 + cell * 3 / 4; ++y)
    for (int x = cellX(cell, index) + cell / 4; x < cellX(cell, index) + cell * 3 / 4; ++x, ++count)
      sum += luma[y * stride + x * step];
  return count ? sum / count : 0;
}

}  // namespace

namespace zelvaro::test {

const char* fakeUsbCameraLaunch() {
  static std::once_flag once;
  std::call_once(
      once, [] { gst_element_register(nullptr, kElementName, GST_RANK_NONE, zelvaro_fake_usb_camera_get_type()); });
  return kElementName;
}

std::optional<int> fakeUsbCameraMark(GstBuffer* buffer, const GstCaps* caps) {
  GstVideoInfo info;
  GstVideoFrame frame;
  if (!gst_video_info_from_caps(&info, caps) || !gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
    return std::nullopt;
  const int cell = cellSize(GST_VIDEO_FRAME_HEIGHT(&frame));
  std::optional<int> number;
  if (cellLuma(frame, cell, 0) > 200 && cellLuma(frame, cell, 1 + kMarkBits) < 50) {
    number = 0;
    for (int bit = 0; bit < kMarkBits; ++bit)
      if (cellLuma(frame, cell, 1 + bit) > 128)
        *number |= 1 << bit;
  }
  gst_video_frame_unmap(&frame);
  return number;
}

}  // namespace zelvaro::test
