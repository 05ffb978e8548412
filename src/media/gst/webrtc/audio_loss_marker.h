#pragma once

#include <gst/gst.h>

#include <QtGlobal>
#include <optional>

namespace zelvaro::media::gst {

// Finds the audio packets lost before each one that reaches the decoder, so the decoder can conceal them (or rebuild
// them from the next packet's in-band FEC). Received RTP reaches the decoder's pipeline across a bridge that passes
// buffers only, so the jitter buffer's own lost-packet events never get there: the gaps are found again from the
// sequence numbers of what arrives, in order.
class AudioLossMarker {
 public:
  struct Loss {
    quint16 firstSeq = 0;
    guint count = 0;
    GstClockTime pts = GST_CLOCK_TIME_NONE;  // where the first lost packet would have been
    GstClockTime duration = 0;               // of all of them
  };

  // `clockRate`: of the RTP timestamps (48000 for Opus).
  explicit AudioLossMarker(int clockRate);

  // The packets missing right before this one, if any and if they can be placed in time; `pts` is its time in the
  // decoder's pipeline.
  std::optional<Loss> onPacket(quint16 seq, quint32 rtpTime, GstClockTime pts);

 private:
  int clockRate_;
  std::optional<quint16> lastSeq_;
  quint32 lastRtpTime_ = 0;
  GstClockTime lastPts_ = GST_CLOCK_TIME_NONE;
};

// The event a jitter buffer sends for lost packets ("GstRTPPacketLost"), which a depayloader turns into a gap its
// decoder conceals.
GstEvent* packetLostEvent(const AudioLossMarker::Loss& loss);

}  // namespace zelvaro::media::gst
