#pragma once

#include <gst/gst.h>

#include <QtGlobal>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace zelvaro::media::gst {

// Answers the server's retransmission requests for one audio stream as a browser does: the original packet again,
// same SSRC and sequence number, while it is among the last second's. The server has no repair stream for audio.
// Packets pass through a funnel whose other input is a source of the repeated ones, so both reach the transport in
// one stream. The requests are handed over by the transport: the RTP session's own ones stop at the video's
// retransmitter, which serves the whole bundled session and drops what it has no repair stream for.
class AudioRepeater {
 public:
  // Adds the funnel and the repeat source to `pipeline`, stopped; link the payloader to input(), take output() on.
  explicit AudioRepeater(GstElement* pipeline);
  ~AudioRepeater();
  AudioRepeater(const AudioRepeater&) = delete;
  AudioRepeater& operator=(const AudioRepeater&) = delete;

  GstPad* input() const { return input_; }
  GstPad* output() const { return output_; }
  GstElement* funnel() const { return funnel_; }
  GstElement* repeats() const { return repeats_; }
  // Sends the packet again if it is this stream's and still kept; true when the stream is this one. Thread-safe.
  bool answer(guint32 ssrc, quint16 seq);
  // Packets sent again so far.
  quint64 repeated() const;

  // What is kept of the sent packets: one second of 20 ms packets and a little more.
  static constexpr std::size_t kHistory = 64;

 private:
  struct History;
  GstElement* funnel_ = nullptr;
  GstElement* repeats_ = nullptr;
  GstPad* input_ = nullptr;
  GstPad* output_ = nullptr;
  std::shared_ptr<History> history_;
};

// The sequence numbers a generic NACK's feedback control information asks for.
std::vector<quint16> nackedSequences(const guint8* fci, std::size_t size);

// Lets every SRTP encoder in `bin` (now or added later) send a packet again with its sequence number, which it refuses
// by default; only AudioRepeater does, with the very same payload.
void allowRepeatedPackets(GstElement* bin);

}  // namespace zelvaro::media::gst
