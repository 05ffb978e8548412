#include "vp8_frame_gate.h"

#include <gst/rtp/rtp.h>

namespace zelvaro::media::gst {

namespace {

// The fields of one packet that the gate needs.
struct Packet {
  guint16 sequence = 0;
  bool marker = false;
  bool pictureStart = false;
  bool keyFrame = false;
  std::optional<int> temporalLayer;
  std::optional<int> baseIndex;
  bool layerSync = false;
};

// Reads the RTP header and the VP8 payload descriptor; nothing for a packet too short to be VP8.
std::optional<Packet> parse(GstBuffer* buffer) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
    return std::nullopt;
  Packet packet;
  packet.sequence = gst_rtp_buffer_get_seq(&rtp);
  packet.marker = gst_rtp_buffer_get_marker(&rtp);
  const guint size = gst_rtp_buffer_get_payload_len(&rtp);
  const auto* data = static_cast<const guint8*>(gst_rtp_buffer_get_payload(&rtp));
  std::optional<Packet> result;
  guint at = 1;
  const auto fits = [&](guint more) { return at + more <= size; };
  if (size >= 2) {
    const bool extended = data[0] & 0x80;
    const bool start = data[0] & 0x10;
    const int partition = data[0] & 0x07;
    bool valid = true;
    if (extended) {
      const guint8 flags = data[at++];
      if (flags & 0x80) {  // picture id, one or two bytes
        valid = valid && fits(1);
        if (valid && (data[at] & 0x80))
          ++at;
        ++at;
      }
      if (flags & 0x40) {  // TL0PICIDX
        valid = valid && fits(1);
        if (valid)
          packet.baseIndex = data[at++];
      }
      if (flags & 0x30) {  // TID/Y/KEYIDX
        valid = valid && fits(1);
        if (valid && (flags & 0x20)) {
          packet.temporalLayer = data[at] >> 6;
          packet.layerSync = data[at] & 0x20;
        }
        ++at;
      }
    }
    packet.pictureStart = start && partition == 0;
    // The first byte of the VP8 frame: bit 0 clear on a keyframe.
    if (valid && fits(1)) {
      packet.keyFrame = packet.pictureStart && !(data[at] & 0x01);
      result = packet;
    }
  }
  gst_rtp_buffer_unmap(&rtp);
  return result;
}

}  // namespace

Vp8FrameGate::~Vp8FrameGate() {
  discardPicture();
}

void Vp8FrameGate::discardPicture() {
  for (GstBuffer* held : held_)
    gst_buffer_unref(held);
  held_.clear();
  heldBytes_ = 0;
  assembling_ = false;
}

Vp8FrameGate::Result Vp8FrameGate::push(GstBuffer* buffer) {
  Result result;
  const std::optional<Packet> packet = parse(buffer);
  if (!packet) {
    gst_buffer_unref(buffer);
    return result;
  }
  const bool gap = lastSequence_ && guint16(*lastSequence_ + 1) != packet->sequence;
  lastSequence_ = packet->sequence;
  if (gap) {
    // Whatever picture was being put together misses a packet, and a whole picture may have gone between.
    lostSincePassed_ = true;
    if (assembling_) {
      discardPicture();
    }
  }
  if (packet->pictureStart) {
    if (assembling_) {  // the previous picture never got its last packet
      discardPicture();
      lostSincePassed_ = true;
    }
    assembling_ = true;
    picture_ = {packet->keyFrame, packet->temporalLayer, packet->baseIndex, packet->layerSync};
  } else if (!assembling_) {
    gst_buffer_unref(buffer);  // the rest of a picture whose start is gone
    return result;
  }
  held_.push_back(buffer);
  heldBytes_ += gst_buffer_get_size(buffer);
  if (held_.size() > kMaxPicturePackets || heldBytes_ > kMaxPictureBytes) {
    // The rest of the picture finds no start and goes too; what follows may refer to it, so a keyframe it is. One
    // request per dropped picture; the track passes on at most one per interval.
    discardPicture();
    lostSincePassed_ = true;
    waitingForKeyFrame_ = true;
    result.keyFrameWanted = true;
    return result;
  }
  if (!packet->marker)
    return result;
  if (lostSincePassed_)
    upperReferencesBroken_ = true;
  if (decodable(picture_)) {
    lostSincePassed_ = false;
    result.packets = release();
  } else {
    upperReferencesBroken_ = true;
    discardPicture();
    // Asked for only once the stream has started: the server begins every stream with a keyframe.
    result.keyFrameWanted = waitingForKeyFrame_ && startedOnce_;
  }
  return result;
}

bool Vp8FrameGate::decodable(const Picture& picture) {
  if (picture.keyFrame) {
    waitingForKeyFrame_ = false;
    startedOnce_ = true;
    baseIndex_ = picture.baseIndex.value_or(-1);
    upperReferencesBroken_ = false;
    periodMiddle_ = periodSync_ = false;
    return true;
  }
  startedOnce_ = true;
  if (waitingForKeyFrame_)
    return false;
  if (!picture.temporalLayer || !picture.baseIndex || baseIndex_ < 0) {
    // Without temporal layers every picture refers to the one before it.
    waitingForKeyFrame_ = lostSincePassed_;
    return !waitingForKeyFrame_;
  }
  const int base = *picture.baseIndex;
  if (*picture.temporalLayer == 0) {
    // Base pictures refer to the previous base picture: one missing breaks the chain until a keyframe.
    if (base == baseIndex_)
      return false;
    if (base != (baseIndex_ + 1) % 256) {
      waitingForKeyFrame_ = true;
      return false;
    }
    baseIndex_ = base;
    periodMiddle_ = periodSync_ = false;
    return true;
  }
  // Upper layers refer to this period's base picture; the middle one and the top ones marked as sync points to
  // nothing else, so a lost upper picture costs only the pictures that may refer to it.
  if (base != baseIndex_)
    return false;
  if (*picture.temporalLayer == 1 || picture.layerSync) {
    (*picture.temporalLayer == 1 ? periodMiddle_ : periodSync_) = true;
    if (periodMiddle_ && periodSync_)
      upperReferencesBroken_ = false;
    return true;
  }
  return !upperReferencesBroken_;
}

std::vector<GstBuffer*> Vp8FrameGate::release() {
  std::vector<GstBuffer*> packets;
  packets.reserve(held_.size());
  for (GstBuffer* held : held_) {
    // Renumbered without gaps: the depacketiser would take a gap for a loss and throw the picture away.
    GstBuffer* out = gst_buffer_make_writable(held);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(out, GST_MAP_WRITE, &rtp)) {
      gst_rtp_buffer_set_seq(&rtp, nextOutSequence_++);
      gst_rtp_buffer_unmap(&rtp);
    }
    GST_BUFFER_FLAG_UNSET(out, GST_BUFFER_FLAG_DISCONT);
    packets.push_back(out);
  }
  held_.clear();
  heldBytes_ = 0;
  assembling_ = false;
  return packets;
}

}  // namespace zelvaro::media::gst
