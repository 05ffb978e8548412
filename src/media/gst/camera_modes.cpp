#include "camera_modes.h"

#include <gst/video/video.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace zelvaro::media::gst {

namespace {

struct Rate {
  int num = 0;
  int den = 1;
  double fps() const { return num > 0 && den > 0 ? double(num) / den : 0; }
};

// A listed mode made fixed for the request: one format, size and frame rate.
struct Candidate {
  bool jpeg = false;
  std::string format;  // empty: the device's choice
  int width = 0;
  int height = 0;
  Rate rate;
};

// A rate a little under the wanted one still reaches it: 30000/1001 serves a request for 30.
constexpr double kRateTolerance = 0.98;

bool reaches(const Rate& rate, int wanted) {
  return wanted > 0 && rate.fps() >= wanted * kRateTolerance;
}

// A size listed as one value or as a range; from a range the wanted value (not below it where the steps allow), or
// the largest when none is wanted.
std::optional<int> pickSize(const GValue* value, int wanted) {
  if (value && G_VALUE_HOLDS_INT(value))
    return g_value_get_int(value);
  if (!value || !GST_VALUE_HOLDS_INT_RANGE(value))
    return std::nullopt;
  const int low = gst_value_get_int_range_min(value);
  const int step = std::max(1, gst_value_get_int_range_step(value));
  const int high = low + (gst_value_get_int_range_max(value) - low) / step * step;
  if (wanted <= 0)
    return high;
  const int steps = (std::clamp(wanted, low, high) - low + step - 1) / step;
  return std::min(low + steps * step, high);
}

Rate fractionOf(const GValue* value) {
  return {gst_value_get_fraction_numerator(value), gst_value_get_fraction_denominator(value)};
}

// From the listed rates (one, a list or a range) the one to open for `wanted`: the slowest that reaches it (least to
// drop), else the fastest; the fastest when none is wanted. Unknown (0) when the device names none.
Rate pickRate(const GValue* value, int wanted) {
  if (!value)
    return {};
  if (GST_VALUE_HOLDS_FRACTION(value))
    return fractionOf(value);
  if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
    const Rate low = fractionOf(gst_value_get_fraction_range_min(value));
    const Rate high = fractionOf(gst_value_get_fraction_range_max(value));
    if (wanted <= 0 || wanted > high.fps())
      return high;
    return wanted < low.fps() ? low : Rate{wanted, 1};
  }
  if (!GST_VALUE_HOLDS_LIST(value))
    return {};
  Rate slowestReaching;
  Rate fastest;
  for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
    const GValue* item = gst_value_list_get_value(value, i);
    if (!GST_VALUE_HOLDS_FRACTION(item))
      continue;
    const Rate rate = fractionOf(item);
    if (rate.fps() > fastest.fps())
      fastest = rate;
    if (reaches(rate, wanted) && (slowestReaching.fps() == 0 || rate.fps() < slowestReaching.fps()))
      slowestReaching = rate;
  }
  return slowestReaching.fps() > 0 ? slowestReaching : fastest;
}

bool convertible(const GValue* value) {
  if (!G_VALUE_HOLDS_STRING(value))
    return false;
  const GstVideoFormat format = gst_video_format_from_string(g_value_get_string(value));
  return format != GST_VIDEO_FORMAT_UNKNOWN && format != GST_VIDEO_FORMAT_ENCODED;
}

// The raw format to open: the first listed that videoconvert takes; empty when none is named, null when none fits.
std::optional<std::string> pickFormat(const GstStructure* structure) {
  const GValue* value = gst_structure_get_value(structure, "format");
  if (!value)
    return std::string();
  if (convertible(value))
    return std::string(g_value_get_string(value));
  if (GST_VALUE_HOLDS_LIST(value))
    for (guint i = 0; i < gst_value_list_get_size(value); ++i)
      if (convertible(gst_value_list_get_value(value, i)))
        return std::string(g_value_get_string(gst_value_list_get_value(value, i)));
  return std::nullopt;
}

std::optional<Candidate> candidateOf(const GstCaps* device, guint index, const CaptureConstraints& wanted,
                                     bool canDecodeJpeg) {
  // Memory other than plain system memory (DMA buffers, GL textures) needs elements the pipeline does not have.
  const GstCapsFeatures* features = gst_caps_get_features(device, index);
  if (features && !gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY))
    return std::nullopt;
  const GstStructure* structure = gst_caps_get_structure(device, index);
  Candidate mode;
  if (gst_structure_has_name(structure, "image/jpeg")) {
    if (!canDecodeJpeg)
      return std::nullopt;
    mode.jpeg = true;
  } else if (gst_structure_has_name(structure, "video/x-raw")) {
    const std::optional<std::string> format = pickFormat(structure);
    if (!format)
      return std::nullopt;
    mode.format = *format;
  } else {
    return std::nullopt;
  }
  const std::optional<int> width = pickSize(gst_structure_get_value(structure, "width"), wanted.width);
  const std::optional<int> height = pickSize(gst_structure_get_value(structure, "height"), wanted.height);
  if (!width || !height)
    return std::nullopt;
  mode.width = *width;
  mode.height = *height;
  mode.rate = pickRate(gst_structure_get_value(structure, "framerate"), wanted.frameRate);
  return mode;
}

qint64 area(const Candidate& mode) {
  return qint64(mode.width) * mode.height;
}

// Whether `a`'s size serves the request better than `b`'s: one at or above the wanted size (the smaller the better)
// before one below it (the larger the better); with no size wanted, the larger.
bool betterSize(const Candidate& a, const Candidate& b, const CaptureConstraints& wanted) {
  const bool anySize = wanted.width <= 0 && wanted.height <= 0;
  const auto covers = [&](const Candidate& mode) {
    return !anySize && mode.width >= wanted.width && mode.height >= wanted.height;
  };
  if (covers(a) != covers(b))
    return covers(a);
  return covers(a) ? area(a) < area(b) : area(a) > area(b);
}

// Among the modes of one size: the slowest raw one that reaches the wanted rate, else the slowest such MJPEG one,
// else the fastest (raw on a tie).
const Candidate& pickAtSize(const std::vector<const Candidate*>& modes, int wantedRate) {
  for (const bool jpeg : {false, true}) {
    const Candidate* slowest = nullptr;
    for (const Candidate* mode : modes)
      if (mode->jpeg == jpeg && reaches(mode->rate, wantedRate) && (!slowest || mode->rate.fps() < slowest->rate.fps()))
        slowest = mode;
    if (slowest)
      return *slowest;
  }
  const Candidate* fastest = modes.front();
  for (const Candidate* mode : modes)
    if (mode->rate.fps() > fastest->rate.fps() || (mode->rate.fps() == fastest->rate.fps() && fastest->jpeg))
      fastest = mode;
  return *fastest;
}

CameraMode modeOf(const Candidate& chosen) {
  GstStructure* structure = gst_structure_new(chosen.jpeg ? "image/jpeg" : "video/x-raw", "width", G_TYPE_INT,
                                              chosen.width, "height", G_TYPE_INT, chosen.height, nullptr);
  if (!chosen.format.empty())
    gst_structure_set(structure, "format", G_TYPE_STRING, chosen.format.c_str(), nullptr);
  if (chosen.rate.fps() > 0)
    gst_structure_set(structure, "framerate", GST_TYPE_FRACTION, chosen.rate.num, chosen.rate.den, nullptr);
  return {GstCapsPtr(gst_caps_new_full(structure, nullptr)), chosen.jpeg, chosen.rate.num, chosen.rate.den};
}

}  // namespace

CameraMode chooseCameraMode(const GstCaps* device, const CaptureConstraints& wanted, bool canDecodeJpeg) {
  std::vector<Candidate> candidates;
  for (guint i = 0; device && i < gst_caps_get_size(device); ++i)
    if (std::optional<Candidate> mode = candidateOf(device, i, wanted, canDecodeJpeg))
      candidates.push_back(std::move(*mode));
  if (candidates.empty())
    return {};
  const Candidate* size = &candidates.front();
  for (const Candidate& mode : candidates)
    if (betterSize(mode, *size, wanted))
      size = &mode;
  std::vector<const Candidate*> atSize;
  for (const Candidate& mode : candidates)
    if (mode.width == size->width && mode.height == size->height)
      atSize.push_back(&mode);
  return modeOf(pickAtSize(atSize, wanted.frameRate));
}

bool jpegDecoderPresent() {
  GstElementFactory* factory = gst_element_factory_find("jpegdec");
  if (factory)
    gst_object_unref(factory);
  return factory != nullptr;
}

DeviceVideoFormat formatOf(const GstCaps* caps) {
  if (!caps || gst_caps_get_size(caps) == 0)
    return {};
  const GstStructure* structure = gst_caps_get_structure(caps, 0);
  DeviceVideoFormat format;
  gst_structure_get_int(structure, "width", &format.width);
  gst_structure_get_int(structure, "height", &format.height);
  int num = 0;
  int den = 1;
  if (gst_structure_get_fraction(structure, "framerate", &num, &den))
    format.frameRate = Rate{num, den}.fps();
  format.mjpeg = gst_structure_has_name(structure, "image/jpeg");
  return format;
}

}  // namespace zelvaro::media::gst
