/*
 * Produces spoken test audio in three steps. speech() has espeak-ng write a WAV into a temporary
 * folder, decode() turns it into 48 kHz mono floats through a GStreamer pipeline that ends in an
 * app sink, and setLevel() scales the samples so their louder frames reach a target RMS level. A
 * failure in espeak-ng or in the pipeline yields an empty vector.
 */
#include "speech.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace zelvaro::test {

namespace {

// A WAV file decoded and resampled to 48 kHz mono floats.
std::vector<float> decode(const QString& path) {
  gst_init(nullptr, nullptr);
  GError* error = nullptr;
  const QString description = QStringLiteral(
                                  "filesrc location=\"%1\" ! wavparse ! audioconvert ! audioresample ! "
                                  "audio/x-raw,format=F32LE,rate=%2,channels=1 ! appsink name=sink sync=false")
                                  .arg(path)
                                  .arg(kSpeechRate);
  // A parse error can come back with a partly built pipeline, which is released before returning
  // empty.
  GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
  if (error) {
    g_error_free(error);
    if (pipeline)
      gst_object_unref(pipeline);
    return {};
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  std::vector<float> samples;
  // Pulling blocks until a buffer is ready and returns null at end of stream, which ends the loop;
  // sync=false lets the sink take buffers as fast as they decode instead of at playback speed.
  while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      // The caps fix the format at F32LE, so the byte size divided by 4 is the sample count,
      // appended in arrival order.
      const size_t count = map.size / sizeof(float);
      const size_t at = samples.size();
      samples.resize(at + count);
      std::memcpy(samples.data() + at, map.data, count * sizeof(float));
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return samples;
}

// Scales to `levelDbfs` over the louder half of the 10 ms frames: pauses between words do not count.
void setLevel(std::vector<float>& samples, double levelDbfs) {
  // 48000 / 100 gives 480 samples per frame; a trailing partial frame is left out of the
  // measurement but still scaled below.
  constexpr size_t frame = kSpeechRate / 100;
  std::vector<double> powers;
  for (size_t at = 0; at + frame <= samples.size(); at += frame) {
    double sum = 0;
    for (size_t i = at; i < at + frame; ++i)
      sum += double(samples[i]) * samples[i];
    powers.push_back(sum / frame);
  }
  if (powers.empty())
    return;
  std::sort(powers.begin(), powers.end(), std::greater<>());
  double loud = 0;
  // At least one frame counts, so a clip of a single frame is measured by that frame.
  const size_t half = std::max<size_t>(1, powers.size() / 2);
  for (size_t i = 0; i < half; ++i)
    loud += powers[i];
  loud /= double(half);
  // Silence stays unscaled rather than dividing by zero.
  if (loud <= 0)
    return;
  // Example: a target of -20 dBFS means amplitude 0.1; if the loud frames' mean power is 0.04 (RMS
  // 0.2), the gain is 0.5.
  const double gain = std::pow(10.0, levelDbfs / 20) / std::sqrt(loud);
  for (float& sample : samples)
    sample = float(sample * gain);
}

}  // namespace

std::vector<float> speech(const QString& text, const QString& voice, double levelDbfs) {
  // The folder and its WAV are deleted when this function returns, after decode() has read the
  // file.
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("speech.wav"));
  QProcess espeak;
  espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-w"), path, text});
  if (!espeak.waitForFinished(30000) || espeak.exitStatus() != QProcess::NormalExit || espeak.exitCode() != 0)
    return {};
  std::vector<float> samples = decode(path);
  setLevel(samples, levelDbfs);
  return samples;
}

}  // namespace zelvaro::test
