#pragma once

#include <gst/gst.h>

#include <QString>
#include <cstdio>
#include <memory>

namespace zelvaro::bench {

// What our user hears, recorded as a sound device would play it: a clocked sink for the playout whose buffers are
// written, as they are rendered, to a file of records (bench/net/hearing.mjs reads them): the wall-clock time of the
// record's first sample (float64 ms since the epoch), its sample rate and sample count (uint32 each) and its samples
// (int16, the first channel), all little-endian.
class EarRecording {
 public:
  // Fails (std::runtime_error) when the file cannot be written.
  explicit EarRecording(const QString& path);
  EarRecording(const EarRecording&) = delete;
  EarRecording& operator=(const EarRecording&) = delete;

  // The sink to give the playout (floating; whoever adds it takes it). One per recording.
  GstElement* sink() const { return sink_; }

 private:
  static void rendered(GstElement* sink, GstBuffer* buffer, GstPad* pad, gpointer self);
  void write(GstBuffer* buffer, GstPad* pad);

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  GstElement* sink_ = nullptr;
};

}  // namespace zelvaro::bench
