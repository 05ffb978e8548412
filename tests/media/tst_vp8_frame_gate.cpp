/*
 * Tests a gate that takes VP8 RTP packets one at a time and releases only pictures that can be
 * decoded. `packet` builds each packet from a `Picture` description, and `run` pushes a whole
 * stream through a fresh gate. `run` records which pictures came out, how often a keyframe was
 * asked for, and whether the released packets' sequence numbers run without a gap. The data-driven
 * rows cover loss in each temporal layer, streams without layers, joining mid-picture, and the
 * gate's packet and byte bounds. A separate test checks that a picture whose marker never arrives
 * is not held without limit.
 */
#include <gst/rtp/rtp.h>

#include <QTest>
#include <set>

#include "vp8_frame_gate.h"

using namespace zelvaro::media::gst;

namespace {

// One picture of a sender's stream; `tid` < 0 sends no temporal-layer fields.
struct Picture {
  bool key = false;
  int tid = 0;
  int tl0 = 0;
  bool sync = false;
  int packets = 2;
  std::set<int> lost;  // packet indexes that never arrive
  guint padding = 0;   // payload bytes beyond the descriptor and the frame's first byte
};

Picture key(int tl0) {
  return {true, 0, tl0, false, 2, {}};
}
Picture layer(int tid, int tl0, bool sync = false) {
  return {false, tid, tl0, sync, 2, {}};
}
Picture sized(Picture picture, int packets, guint padding = 0) {
  picture.packets = packets;
  picture.padding = padding;
  return picture;
}

// Builds the RTP VP8 payload descriptor. The first byte sets X, plus S on a picture's first
// packet. The second byte sets I, and also L and T when layered. Then comes a 15-bit picture id
// with its M bit, and when layered, TL0PICIDX and the TID in the top two bits with the Y flag at
// 0x20. A layered packet without padding is 6 descriptor bytes plus 1 frame byte, which gives 7.
GstBuffer* packet(quint16 sequence, const Picture& picture, int pictureId, int part) {
  const bool layered = picture.tid >= 0;
  const guint size = (layered ? 7 : 5) + picture.padding;
  GstBuffer* buffer = gst_rtp_buffer_new_allocate(size, 0, 0);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp);
  gst_rtp_buffer_set_seq(&rtp, sequence);
  // The marker on the last packet tells the gate the picture is complete.
  gst_rtp_buffer_set_marker(&rtp, part == picture.packets - 1);
  auto* data = static_cast<guint8*>(gst_rtp_buffer_get_payload(&rtp));
  guint at = 0;
  data[at++] = 0x80 | (part == 0 ? 0x10 : 0x00);
  data[at++] = layered ? 0xE0 : 0x80;  // picture id, and TL0PICIDX + TID when layered
  data[at++] = 0x80 | ((pictureId >> 8) & 0x7F);
  data[at++] = pictureId & 0xFF;
  if (layered) {
    data[at++] = guint8(picture.tl0);
    data[at++] = guint8((picture.tid << 6) | (picture.sync ? 0x20 : 0));
  }
  // In the VP8 frame header, a lowest bit of 0 marks a keyframe.
  data[at] = picture.key ? 0x00 : 0x01;
  gst_rtp_buffer_unmap(&rtp);
  return buffer;
}

struct Outcome {
  QList<int> passed;  // picture indexes, in order
  int keyFrameRequests = 0;
  bool renumbered = true;  // what left the gate has no sequence gap
};

// Sequence numbers advance for dropped packets too, so every loss shows as a gap at the gate's
// input. The picture id is 1000 plus the index. An index goes into `passed` once for each push
// that releases packets.
Outcome run(const QList<Picture>& stream, int firstPartsMissing = 0) {
  Vp8FrameGate gate;
  Outcome outcome;
  quint16 sequence = 100;
  int lastOut = -1;
  for (int index = 0; index < stream.size(); ++index) {
    const Picture& picture = stream[index];
    for (int part = 0; part < picture.packets; ++part, ++sequence) {
      // `firstPartsMissing` drops the leading packets of the first picture, as when a receiver
      // joins mid-picture.
      if (picture.lost.contains(part) || (index == 0 && part < firstPartsMissing))
        continue;
      Vp8FrameGate::Result result = gate.push(packet(sequence, picture, 1000 + index, part));
      outcome.keyFrameRequests += result.keyFrameWanted ? 1 : 0;
      if (!result.packets.empty())
        outcome.passed << index;
      for (GstBuffer* out : result.packets) {
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        gst_rtp_buffer_map(out, GST_MAP_READ, &rtp);
        const int seq = gst_rtp_buffer_get_seq(&rtp);
        gst_rtp_buffer_unmap(&rtp);
        // The check for contiguous output starts at the first released packet and continues across
        // everything the gate dropped.
        outcome.renumbered = outcome.renumbered && (lastOut < 0 || seq == lastOut + 1);
        lastOut = seq;
        gst_buffer_unref(out);
      }
    }
  }
  return outcome;
}

Picture losing(Picture picture, std::set<int> lost) {
  picture.lost = std::move(lost);
  return picture;
}

}  // namespace

// Registering `Picture` lets lists of it serve as QTest data columns.
Q_DECLARE_METATYPE(Picture)

class TestVp8FrameGate : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // GStreamer must be initialised before any RTP buffer is allocated.
  void initTestCase() { gst_init(nullptr, nullptr); }

  void passesWhatCanBeDecoded_data() {
    QTest::addColumn<QList<Picture>>("stream");
    QTest::addColumn<int>("firstPartsMissing");
    QTest::addColumn<QList<int>>("passed");
    QTest::addColumn<int>("keyFrameRequests");

    // The sender's period of four pictures: base, top (a sync point), middle, top.
    QTest::newRow("an intact layered stream passes whole")
        << QList<Picture>{key(1), layer(2, 1, true), layer(1, 1), layer(2, 1), layer(0, 2), layer(2, 2, true)} << 0
        << QList<int>{0, 1, 2, 3, 4, 5} << 0;
    // The browser's encoder: in every second period the first top picture is no sync point (it refers to the
    // middle picture of the period before).
    QTest::newRow("an intact stream of the browser's pattern passes whole")
        << QList<Picture>{key(1),      layer(2, 1, true), layer(1, 1), layer(2, 1),
                          layer(0, 2), layer(2, 2),       layer(1, 2), layer(2, 2)}
        << 0 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << 0;
    // Picture 3 is a non-sync top picture that may refer to the lost picture 1, so it goes too.
    // The sync top picture 5 starts top pictures again.
    QTest::newRow("a lost top picture costs itself and the top pictures that may refer to it")
        << QList<Picture>{key(1),      losing(layer(2, 1, true), {0, 1}),
                          layer(1, 1), layer(2, 1),
                          layer(0, 2), layer(2, 2, true),
                          layer(1, 2), layer(2, 2)}
        << 0 << QList<int>{0, 2, 4, 5, 6, 7} << 0;
    // Only the incomplete picture 3 is dropped. The next top picture, 5, is a sync point.
    QTest::newRow("a top picture missing one packet is dropped, the rest go on")
        << QList<Picture>{key(1),      layer(2, 1, true), layer(1, 1), losing(layer(2, 1), {1}),
                          layer(0, 2), layer(2, 2, true), layer(1, 2), layer(2, 2)}
        << 0 << QList<int>{0, 1, 2, 4, 5, 6, 7} << 0;
    // Picture 3 is the top picture that follows the lost middle picture 2. Nothing passes again
    // until the next base picture, 4.
    QTest::newRow("a lost middle picture takes the top one that refers to it")
        << QList<Picture>{key(1),      layer(2, 1, true), losing(layer(1, 1), {0, 1}),
                          layer(2, 1), layer(0, 2),       layer(2, 2, true)}
        << 0 << QList<int>{0, 1, 4, 5} << 0;
    // Pictures 4 to 8 all depend on the broken base picture, so nothing passes until the keyframe
    // at 9. The gate signals two requests over that stretch.
    QTest::newRow("a broken base picture waits for a keyframe and asks for it")
        << QList<Picture>{key(1),           layer(2, 1, true), layer(1, 1), layer(2, 1), losing(layer(0, 2), {0}),
                          layer(2, 2),      layer(1, 2),       layer(0, 3), layer(2, 3), key(4),
                          layer(2, 4, true)}
        << 0 << QList<int>{0, 1, 2, 3, 9, 10} << 2;
    // A `tid` of -1 sends no layer fields. Losing packet 1 of picture 2 drops pictures 2 to 4,
    // until the keyframe at 5.
    QTest::newRow("without temporal layers any loss waits for a keyframe")
        << QList<Picture>{{true, -1, 0, false, 2, {}},  {false, -1, 0, false, 2, {}}, {false, -1, 0, false, 2, {1}},
                          {false, -1, 0, false, 2, {}}, {false, -1, 0, false, 2, {}}, {true, -1, 0, false, 2, {}},
                          {false, -1, 0, false, 2, {}}}
        << 0 << QList<int>{0, 1, 5, 6} << 2;
    // Picture 0 never arrives whole, and that alone asks for no keyframe.
    QTest::newRow("a stream joined mid-picture starts at the keyframe without asking")
        << QList<Picture>{layer(2, 7), key(8), layer(2, 8, true)} << 1 << QList<int>{1, 2} << 0;

    constexpr int packetBound = int(Vp8FrameGate::kMaxPicturePackets);
    // Packets of 64 KiB: the byte bound is reached long before the packet bound.
    constexpr guint large = 64 * 1024;
    // The number of 64 KiB packets that fit under the byte bound. One more packet is enough to
    // pass it.
    constexpr int largeBound = int(Vp8FrameGate::kMaxPictureBytes / large);
    QTest::newRow("a picture of as many packets as the bound passes")
        << QList<Picture>{key(1), sized(layer(2, 1, true), packetBound), layer(1, 1)} << 0 << QList<int>{0, 1, 2} << 0;
    // Picture 2 refers to the dropped picture 1 and goes with it. The keyframe at 3 restores the
    // stream.
    QTest::newRow("a picture of more packets than the bound is dropped and a keyframe asked for")
        << QList<Picture>{key(1), sized(layer(2, 1, true), packetBound + 1), layer(1, 1), key(2), layer(2, 2, true)}
        << 0 << QList<int>{0, 3, 4} << 2;
    QTest::newRow("a picture of more bytes than the bound is dropped and a keyframe asked for")
        << QList<Picture>{key(1), sized(layer(2, 1, true), largeBound + 1, large), layer(1, 1), key(2)} << 0
        << QList<int>{0, 3} << 2;
    // Even with no earlier picture to lose, an oversized keyframe leads to one request.
    QTest::newRow("a first keyframe over the bound asks for another")
        << QList<Picture>{sized(key(1), packetBound + 1), key(2), layer(2, 2, true)} << 0 << QList<int>{1, 2} << 1;
  }

  void passesWhatCanBeDecoded() {
    QFETCH(QList<Picture>, stream);
    QFETCH(int, firstPartsMissing);
    QFETCH(QList<int>, passed);
    QFETCH(int, keyFrameRequests);
    const Outcome outcome = run(stream, firstPartsMissing);
    QCOMPARE(outcome.passed, passed);
    // Every picture shown while broken asks; the track passes on at most one request per interval.
    QCOMPARE(outcome.keyFrameRequests, keyFrameRequests);
    QVERIFY(outcome.renumbered);
  }

  // A sender that never marks the end of its picture: past the bound the gate lets go of all it held and asks once.
  void aPictureThatNeverEndsIsNotHeld() {
    Vp8FrameGate gate;
    int freed = 0;
    int requests = 0;
    // The picture is declared longer than the packets pushed, so no packet carries the marker.
    const int pushed = 3 * int(Vp8FrameGate::kMaxPicturePackets);
    Picture endless = sized(key(1), pushed + 1);
    for (int part = 0; part < pushed; ++part) {
      GstBuffer* buffer = packet(quint16(part), endless, 1000, part);
      // The weak reference fires when a buffer is finalised, so `freed` counts the buffers the
      // gate has let go of.
      gst_mini_object_weak_ref(
          GST_MINI_OBJECT_CAST(buffer), [](gpointer count, GstMiniObject*) { ++*static_cast<int*>(count); }, &freed);
      const Vp8FrameGate::Result result = gate.push(buffer);
      QVERIFY(result.packets.empty());
      requests += result.keyFrameWanted ? 1 : 0;
      // At no point may the gate hold more than the packet bound of this picture's packets.
      QVERIFY2(part + 1 - freed <= int(Vp8FrameGate::kMaxPicturePackets), qPrintable(QString::number(part)));
    }
    // Every pushed buffer has been released while the gate still exists.
    QCOMPARE(freed, pushed);
    QCOMPARE(requests, 1);
  }
};

QTEST_GUILESS_MAIN(TestVp8FrameGate)
#include "tst_vp8_frame_gate.moc"
