// Received VP8 as another participant's sender makes it: RTP packets through the frame gate, which reads their
// headers and payload descriptors.
//
// Input: packets, each two bytes of length (big-endian, cut to what is left) and then that many bytes.
#include <gst/gst.h>
#include <gst/rtp/rtp.h>

#include <algorithm>
#include <optional>

#include "fuzz_support.h"
#include "vp8_frame_gate.h"

using zelvaro::media::gst::Vp8FrameGate;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gst_init(nullptr, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Vp8FrameGate gate;
  std::optional<guint16> lastOut;
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t length = std::min<size_t>((size_t(data[at]) << 8) | data[at + 1], size - at - 2);
    at += 2;
    Vp8FrameGate::Result result = gate.push(length == 0 ? gst_buffer_new() : gst_buffer_new_memdup(data + at, length));
    at += length;
    zelvaro::fuzz::check(result.packets.size() <= Vp8FrameGate::kMaxPicturePackets,
                         "a picture passed holds no more packets than the bound");
    size_t bytes = 0;
    for (GstBuffer* out : result.packets) {
      bytes += gst_buffer_get_size(out);
      GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
      zelvaro::fuzz::check(gst_rtp_buffer_map(out, GST_MAP_READ, &rtp), "what passes is RTP");
      const guint16 sequence = gst_rtp_buffer_get_seq(&rtp);
      gst_rtp_buffer_unmap(&rtp);
      zelvaro::fuzz::check(!lastOut || guint16(*lastOut + 1) == sequence, "what passes is numbered without a gap");
      lastOut = sequence;
      gst_buffer_unref(out);
    }
    zelvaro::fuzz::check(bytes <= Vp8FrameGate::kMaxPictureBytes,
                         "a picture passed holds no more bytes than the bound");
  }
  return 0;
}
