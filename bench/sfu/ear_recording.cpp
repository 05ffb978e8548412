/*
 * Records the audio a clocked fakesink renders into an append-only binary file. The constructor
 * opens the file and connects the sink's handoff signal to a static trampoline that forwards each
 * buffer to write. write reads format, rate and channels from the pad's current caps, keeps the
 * first channel as int16, and appends one record per buffer, flushing each. Buffers without caps
 * or a positive rate, and formats other than S16LE or F32LE, are skipped.
 */
#include "ear_recording.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zelvaro::bench {

namespace {

// The first channel of interleaved S16LE or F32LE audio, as int16; empty for any other format.
std::vector<std::int16_t> firstChannel(const GstMapInfo& map, const QString& format, int channels) {
  std::vector<std::int16_t> out;
  if (channels < 1)
    return out;
  if (format == QLatin1StringView("S16LE")) {
    // For example, 1920 bytes of stereo S16LE give 1920 / (2 * 2) = 480 frames; a trailing partial
    // frame is dropped.
    const std::size_t frames = map.size / (sizeof(std::int16_t) * std::size_t(channels));
    out.resize(frames);
    // memcpy reads each frame's first sample without assuming the buffer is aligned for int16.
    for (std::size_t i = 0; i < frames; ++i)
      std::memcpy(&out[i], map.data + i * sizeof(std::int16_t) * std::size_t(channels), sizeof(std::int16_t));
  } else if (format == QLatin1StringView("F32LE")) {
    const std::size_t frames = map.size / (sizeof(float) * std::size_t(channels));
    out.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      float v = 0;
      std::memcpy(&v, map.data + i * sizeof(float) * std::size_t(channels), sizeof(float));
      // Clamping first keeps out-of-range floats inside int16, so 1.5 becomes 32767 rather than
      // overflowing.
      out[i] = std::int16_t(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
    }
  }
  return out;
}

}  // namespace

EarRecording::EarRecording(const QString& path)
    : file_(std::fopen(path.toLocal8Bit().constData(), "wb"), &std::fclose) {
  if (!file_)
    throw std::runtime_error("cannot write the ear recording " + path.toStdString());
  sink_ = gst_element_factory_make("fakesink", "ear");
  // Clocked: a buffer is handed over when a device would start playing it.
  g_object_set(sink_, "sync", TRUE, "signal-handoffs", TRUE, nullptr);
  // The handler keeps this raw pointer and is never disconnected, so the recording must outlive
  // the sink's streaming.
  g_signal_connect(sink_, "handoff", G_CALLBACK(&EarRecording::rendered), this);
}

void EarRecording::rendered(GstElement*, GstBuffer* buffer, GstPad* pad, gpointer self) {
  static_cast<EarRecording*>(self)->write(buffer, pad);
}

void EarRecording::write(GstBuffer* buffer, GstPad* pad) {
  // Taken before any caps or mapping work, so the stamp stays close to the handoff.
  const double wallMs = double(g_get_real_time()) / 1000.0;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps)
    return;
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  const QString format = QString::fromLatin1(gst_structure_get_string(s, "format"));
  int rate = 0;
  int channels = 0;
  gst_structure_get_int(s, "rate", &rate);
  gst_structure_get_int(s, "channels", &channels);
  gst_caps_unref(caps);
  GstMapInfo map;
  // A buffer that cannot be mapped is dropped without writing a record.
  if (rate <= 0 || !gst_buffer_map(buffer, &map, GST_MAP_READ))
    return;
  const std::vector<std::int16_t> samples = firstChannel(map, format, channels);
  gst_buffer_unmap(buffer, &map);
  if (samples.empty())
    return;
  const auto header = std::array<std::uint32_t, 2>{std::uint32_t(rate), std::uint32_t(samples.size())};
  std::fwrite(&wallMs, sizeof wallMs, 1, file_.get());
  std::fwrite(header.data(), sizeof(std::uint32_t), header.size(), file_.get());
  std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), file_.get());
  // The run ends the client with a signal: whatever was rendered must be on disk by then.
  std::fflush(file_.get());
}

}  // namespace zelvaro::bench
