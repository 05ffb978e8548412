#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "lip_sync.h"
#include "media_test_tools.h"
#include "received_track.h"

using namespace zelvaro::media;
using namespace zelvaro::media::gst;
using std::chrono::milliseconds;
using zelvaro::test::samplesOf;

namespace {

constexpr qint64 kMsNs = 1000000;
constexpr quint64 kNtpSecond = quint64(1) << 32;

// A stream over 2 s whose sender stamped `rtpStart` at sender second 1000 (its report), presented here `leadMs`
// after the sender's instant (plus `jitterMs` on every third packet), seen from a local clock 5 s behind the sender's.
struct Stream {
  int clockRate;
  quint32 rtpStart;
  int leadMs;
  int jitterMs;
  int packetMs;
};

SenderReport reportOf(const Stream& stream) {
  // The report comes a second into the stream.
  return SenderReport{1001 * kNtpSecond, stream.rtpStart + quint32(stream.clockRate), stream.clockRate};
}

std::vector<PresentedPacket> packetsOf(const Stream& stream) {
  std::vector<PresentedPacket> packets;
  for (int at = 0; at < 2000; at += stream.packetMs) {
    const qint64 sent = (1000 - 5) * 1000 * kMsNs + at * kMsNs;
    const int jitter = (at / stream.packetMs) % 3 == 2 ? stream.jitterMs : 0;
    packets.push_back(
        {stream.rtpStart + quint32(qint64(at) * stream.clockRate / 1000), sent + (stream.leadMs + jitter) * kMsNs});
  }
  return packets;
}

}  // namespace

Q_DECLARE_METATYPE(Stream)
Q_DECLARE_METATYPE(LipSyncPlan)

class TestLipSync : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void plan_data();
  void plan();
  void noLeadWithoutReportOrPackets();
  void picturesWaitAsTold();
};

void TestLipSync::plan_data() {
  QTest::addColumn<Stream>("audio");
  QTest::addColumn<Stream>("video");
  QTest::addColumn<int>("audioJitterDelayMs");
  QTest::addColumn<LipSyncPlan>("expected");

  const Stream audio{48000, 1000, 120, 0, 20};
  QTest::newRow("together already") << audio << Stream{90000, 7, 120, 0, 40} << 40 << LipSyncPlan{};
  QTest::newRow("video early: it waits") << audio << Stream{90000, 7, 30, 0, 40} << 40
                                         << LipSyncPlan{milliseconds(90), milliseconds(0)};
  // Across the wrap of the video's RTP time, and the median, not the jitter of every third picture.
  QTest::newRow("wrap and jitter") << audio << Stream{90000, 0xfffff000u, 30, 25, 40} << 40
                                   << LipSyncPlan{milliseconds(90), milliseconds(0)};
  QTest::newRow("video late: audio waits up to its jitter delay")
      << audio << Stream{90000, 7, 200, 0, 40} << 40 << LipSyncPlan{milliseconds(0), milliseconds(40)};
  QTest::newRow("video a little late") << audio << Stream{90000, 7, 150, 0, 40} << 60
                                       << LipSyncPlan{milliseconds(0), milliseconds(30)};
  QTest::newRow("video far early: waits at most half a second")
      << Stream{48000, 1000, 900, 0, 20} << Stream{90000, 7, 20, 0, 40} << 40
      << LipSyncPlan{milliseconds(500), milliseconds(0)};
}

void TestLipSync::plan() {
  QFETCH(Stream, audio);
  QFETCH(Stream, video);
  QFETCH(int, audioJitterDelayMs);
  QFETCH(LipSyncPlan, expected);
  const auto audioLead = presentationLead(reportOf(audio), packetsOf(audio));
  const auto videoLead = presentationLead(reportOf(video), packetsOf(video));
  QVERIFY(audioLead && videoLead);
  const LipSyncPlan plan = planLipSync(*audioLead, *videoLead, milliseconds(audioJitterDelayMs), milliseconds(500));
  QCOMPARE(plan.videoDelay.count(), expected.videoDelay.count());
  QCOMPARE(plan.audioDelay.count(), expected.audioDelay.count());
  // A wait is changed only for a real difference, and always back to none.
  QVERIFY(!worthChanging(milliseconds(90), milliseconds(95)));
  QVERIFY(worthChanging(milliseconds(90), milliseconds(120)));
  QVERIFY(worthChanging(milliseconds(5), milliseconds(0)));
}

void TestLipSync::noLeadWithoutReportOrPackets() {
  const Stream audio{48000, 1000, 120, 0, 20};
  QVERIFY(!presentationLead(reportOf(audio), {}));
  QVERIFY(!presentationLead(SenderReport{}, packetsOf(audio)));
  QVERIFY(!presentationLead(SenderReport{1001 * kNtpSecond, 1000, 0}, packetsOf(audio)));
}

// Real VP8 through a received track: a picture reaches the track's output the wait after its last packet arrived.
void TestLipSync::picturesWaitAsTold() {
  ensureGStreamer();
  const std::vector<GstSample*> packets = samplesOf(
      "videotestsrc num-buffers=20 ! video/x-raw,width=160,height=120,framerate=25/1 ! "
      "vp8enc deadline=1 keyframe-max-dist=1 ! rtpvp8pay pt=96 mtu=60000 ! appsink name=out sync=false");
  QCOMPARE(packets.size(), size_t(20));

  ReceivedTrack track(MediaKind::Video, QStringLiteral("video/VP8"));
  track.setPresentationWait(milliseconds(200));
  GstElement* tee = gst_bin_get_by_name(GST_BIN(track.pipeline()), "out");
  GstPad* shown = gst_element_get_static_pad(tee, "sink");
  std::atomic<qint64> firstShown = 0;
  gst_pad_add_probe(
      shown, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer first) {
        qint64 none = 0;
        static_cast<std::atomic<qint64>*>(first)->compare_exchange_strong(
            none, std::chrono::steady_clock::now().time_since_epoch().count());
        return GST_PAD_PROBE_OK;
      },
      &firstShown, nullptr);
  gst_object_unref(shown);
  gst_object_unref(tee);
  gst_app_src_set_caps(GST_APP_SRC(track.input()), gst_sample_get_caps(packets.front()));
  const qint64 pushed = std::chrono::steady_clock::now().time_since_epoch().count();
  for (GstSample* packet : packets) {
    gst_app_src_push_buffer(GST_APP_SRC(track.input()), gst_buffer_ref(gst_sample_get_buffer(packet)));
    gst_sample_unref(packet);
    std::this_thread::sleep_for(milliseconds(40));
  }
  QTRY_VERIFY_WITH_TIMEOUT(firstShown != 0, 3000);
  const qint64 waitedMs = (firstShown - pushed) / kMsNs;
  QVERIFY2(waitedMs >= 190 && waitedMs < 1000, qPrintable(QString::number(waitedMs)));
  // Every picture's last packet is noted, once it is past the queue before the decoder.
  size_t noted = 0;
  QTRY_COMPARE_WITH_TIMEOUT(noted += track.takePresented().size(), size_t(20), 3000);
}

QTEST_GUILESS_MAIN(TestLipSync)
#include "tst_lip_sync.moc"
