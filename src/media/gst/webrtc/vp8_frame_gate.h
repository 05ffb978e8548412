#pragma once

#include <gst/gst.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace zelvaro::media::gst {

// Sits before the VP8 depacketiser of a received stream and lets through only whole pictures whose references were
// decoded, renumbered so the depacketiser sees no gap. A lost picture that nothing refers to (the upper temporal
// layers) costs that picture alone; only a broken base layer waits for a keyframe and asks for one. Left to itself,
// the depacketiser treated every gap as fatal, dropped everything until the next keyframe and asked for one per
// packet it dropped. A picture grown past the bounds below is dropped like a lost one: a sender that never ends its
// picture cannot make the gate hold more.
class Vp8FrameGate {
 public:
  // Over 25 times a detailed 720p keyframe (~30 packets, ~30 KB): a large screen's fits, an endless picture stops.
  static constexpr std::size_t kMaxPicturePackets = 800;
  static constexpr std::size_t kMaxPictureBytes = 1024 * 1024;

  struct Result {
    std::vector<GstBuffer*> packets;  // a whole decodable picture, owned by the caller; usually empty
    bool keyFrameWanted = false;      // the stream cannot go on without a keyframe
  };

  Vp8FrameGate() = default;
  ~Vp8FrameGate();
  Vp8FrameGate(const Vp8FrameGate&) = delete;
  Vp8FrameGate& operator=(const Vp8FrameGate&) = delete;

  // Takes `packet` (RTP, in sequence order as a jitter buffer delivers it).
  Result push(GstBuffer* packet);

 private:
  // What the payload descriptor of a picture's first packet says.
  struct Picture {
    bool keyFrame = false;
    std::optional<int> temporalLayer;
    std::optional<int> baseIndex;  // TL0PICIDX
    bool layerSync = false;        // depends on the base layer only
  };

  void discardPicture();
  bool decodable(const Picture& picture);
  std::vector<GstBuffer*> release();

  std::vector<GstBuffer*> held_;
  std::size_t heldBytes_ = 0;
  Picture picture_;
  bool assembling_ = false;
  std::optional<guint16> lastSequence_;
  bool waitingForKeyFrame_ = true;
  bool startedOnce_ = false;
  bool lostSincePassed_ = false;
  int baseIndex_ = -1;  // of the last base-layer picture passed
  // Upper pictures not marked as sync points may refer to upper pictures of this period and the one before (the
  // browser's encoder does); after a loss they wait until a period has brought a middle and a sync picture again.
  bool upperReferencesBroken_ = false;
  bool periodMiddle_ = false;
  bool periodSync_ = false;
  guint16 nextOutSequence_ = 0;
};

}  // namespace zelvaro::media::gst
