#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <QTest>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "audio_loss_marker.h"
#include "audio_playout_timeline.h"
#include "gst_ptr.h"
#include "media_test_tools.h"
#include "received_track.h"

using namespace zelvaro::media;
using namespace zelvaro::media::gst;
using zelvaro::test::samplesOf;

namespace {

constexpr GstClockTime kMs = GST_MSECOND;

struct Arrival {
  quint16 seq;
  quint32 rtpTime;
  GstClockTime pts;
};

// What the marker says of each arrival, in order: -1 for none, else the lost count.
using Counts = std::vector<int>;

}  // namespace

Q_DECLARE_METATYPE(std::vector<Arrival>)
Q_DECLARE_METATYPE(Counts)

class TestAudioConcealment : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void marker_data();
  void marker();
  void placesTheGapInTime();
  void lostPacketsReachTheDecoder();
  void timelineOverALink_data();
  void timelineOverALink();
  void timelineRaisesAtOnceLowersInSteps();
  void timelineStartsAgainOnAJump();
  void timelineAfterAnOutage();
};

void TestAudioConcealment::marker_data() {
  QTest::addColumn<std::vector<Arrival>>("arrivals");
  QTest::addColumn<Counts>("lost");

  QTest::newRow("in order") << std::vector<Arrival>{{10, 0, 0}, {11, 960, 20 * kMs}, {12, 1920, 40 * kMs}}
                            << Counts{-1, -1, -1};
  QTest::newRow("two lost") << std::vector<Arrival>{{10, 0, 0}, {13, 2880, 60 * kMs}} << Counts{-1, 2};
  QTest::newRow("across the wrap") << std::vector<Arrival>{{65534, 0, 0}, {0, 1920, 40 * kMs}, {1, 2880, 60 * kMs}}
                                   << Counts{-1, 1, -1};
  // A late or repeated packet neither counts as a gap nor moves the expected sequence back.
  QTest::newRow("late and repeated") << std::vector<Arrival>{{10, 0, 0},
                                                             {12, 1920, 40 * kMs},
                                                             {11, 960, 41 * kMs},
                                                             {12, 1920, 42 * kMs},
                                                             {13, 2880, 60 * kMs}}
                                     << Counts{-1, 1, -1, -1, -1};
  // A stream that starts again far ahead is not a second of losses.
  QTest::newRow("restart") << std::vector<Arrival>{{10, 0, 0}, {5000, 900'000, 20 * kMs}} << Counts{-1, -1};
  // Without any time, a gap cannot be placed.
  QTest::newRow("no time") << std::vector<Arrival>{{10, 0, GST_CLOCK_TIME_NONE}, {12, 1920, GST_CLOCK_TIME_NONE}}
                           << Counts{-1, -1};
}

void TestAudioConcealment::marker() {
  QFETCH(std::vector<Arrival>, arrivals);
  QFETCH(Counts, lost);
  AudioLossMarker marker(48000);
  for (size_t i = 0; i < arrivals.size(); ++i) {
    const auto loss = marker.onPacket(arrivals[i].seq, arrivals[i].rtpTime, arrivals[i].pts);
    QCOMPARE(loss ? int(loss->count) : -1, lost[i]);
  }
}

void TestAudioConcealment::placesTheGapInTime() {
  AudioLossMarker marker(48000);
  QVERIFY(!marker.onPacket(100, 0, 1000 * kMs));
  const auto loss = marker.onPacket(103, 2880, 1060 * kMs);
  QVERIFY(loss);
  QCOMPARE(loss->firstSeq, quint16(101));
  QCOMPARE(loss->pts, 1020 * kMs);
  QCOMPARE(loss->duration, 40 * kMs);
  // A talker who paused (DTX) and lost packets too: each lost one is concealed for at most Opus's longest packet.
  const auto paused = marker.onPacket(105, 2880 + 2 * 48000, 3060 * kMs);
  QVERIFY(paused);
  QCOMPARE(paused->duration, 120 * kMs);
}

// Real Opus through the receive track with packets missing: the decoder puts out audio for the whole span.
void TestAudioConcealment::lostPacketsReachTheDecoder() {
  ensureGStreamer();
  const std::vector<GstSample*> packets = samplesOf(
      "audiotestsrc num-buffers=50 samplesperbuffer=960 wave=sine ! audio/x-raw,rate=48000,channels=2 ! "
      "opusenc inband-fec=true packet-loss-percentage=10 frame-size=20 ! rtpopuspay pt=100 ! "
      "appsink name=out sync=false");
  QVERIFY(packets.size() >= 50);  // the encoder's look-ahead may add one

  ReceivedTrack track(MediaKind::Audio, QStringLiteral("audio/opus"));
  GstElement* tee = gst_bin_get_by_name(GST_BIN(track.pipeline()), "out");
  GstPad* decoded = gst_element_get_static_pad(tee, "sink");
  std::atomic<guint64> decodedNs = 0;
  gst_pad_add_probe(
      decoded, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo* info, gpointer total) {
        const GstClockTime duration = GST_BUFFER_DURATION(GST_PAD_PROBE_INFO_BUFFER(info));
        if (GST_CLOCK_TIME_IS_VALID(duration))
          *static_cast<std::atomic<guint64>*>(total) += duration;
        return GST_PAD_PROBE_OK;
      },
      &decodedNs, nullptr);
  gst_object_unref(decoded);
  gst_object_unref(tee);

  gst_app_src_set_caps(GST_APP_SRC(track.input()), gst_sample_get_caps(packets.front()));
  // Paced as they would come out of a jitter buffer; packets 20, 30 and 31 never come.
  for (size_t i = 0; i < packets.size(); ++i) {
    if (i != 20 && i != 30 && i != 31)
      gst_app_src_push_buffer(GST_APP_SRC(track.input()), gst_buffer_ref(gst_sample_get_buffer(packets[i])));
    gst_sample_unref(packets[i]);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The decoder holds the last packet back for the FEC of the one after it.
  const GstClockTime whole = (packets.size() - 1) * 20 * kMs;
  QTRY_VERIFY2_WITH_TIMEOUT(decodedNs >= whole, qPrintable(QString::number(decodedNs / kMs)), 3000);
}

namespace {

// Packets of 20 ms from a sender whose clock runs `driftPpm` fast, over a link adding up to `jitterMs` at random;
// what the timeline makes of them.
struct TimelineRun {
  double lateShare = 0;  // of packets played before they arrived
  int steps = 0;         // times the playout moved off the sender's spacing
  GstClockTime finalLead = 0;
};

TimelineRun runTimeline(double driftPpm, int jitterMs, int seconds) {
  AudioPlayoutTimeline timeline(48000);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> jitter(0, jitterMs);
  TimelineRun run;
  int late = 0;
  GstClockTime lastPts = GST_CLOCK_TIME_NONE;
  const int packets = seconds * 50;
  for (int i = 0; i < packets; ++i) {
    const auto sent = GstClockTime(i * 20 * kMs * (1 - driftPpm / 1e6));
    const GstClockTime arrival = 1000 * kMs + sent + jitter(random) * kMs;
    const GstClockTime pts = timeline.onPacket(quint32(i * 960), arrival);
    late += pts < arrival;
    run.steps += GST_CLOCK_TIME_IS_VALID(lastPts) && pts - lastPts != 20 * kMs;
    lastPts = pts;
    run.finalLead = pts - arrival;
  }
  run.lateShare = double(late) / packets;
  return run;
}

}  // namespace

// Jitter and a drifting sender clock: packets keep the sender's spacing, nearly all are in time, and the delay does not
// build up.
void TestAudioConcealment::timelineOverALink_data() {
  QTest::addColumn<double>("driftPpm");
  QTest::addColumn<int>("jitterMs");
  QTest::addColumn<int>("mostSteps");
  QTest::addColumn<int>("mostLeadMs");

  // Settling from the first guess of the delay down to what the link needs takes a step or two.
  QTest::newRow("steady") << 0.0 << 0 << 3 << 20;
  QTest::newRow("jitter 30 ms") << 0.0 << 30 << 6 << 80;
  // Far more drift than any sound card's (±100 ppm), to show in a minute what an hour does.
  QTest::newRow("sender fast") << 2000.0 << 10 << 40 << 60;
  QTest::newRow("sender slow") << -2000.0 << 10 << 40 << 60;
}

void TestAudioConcealment::timelineOverALink() {
  QFETCH(double, driftPpm);
  QFETCH(int, jitterMs);
  QFETCH(int, mostSteps);
  QFETCH(int, mostLeadMs);
  const TimelineRun run = runTimeline(driftPpm, jitterMs, 60);
  QVERIFY2(run.lateShare <= 0.05, qPrintable(QString::number(run.lateShare)));
  QVERIFY2(run.steps <= mostSteps, qPrintable(QString::number(run.steps)));
  QVERIFY2(run.finalLead <= GstClockTime(mostLeadMs) * kMs, qPrintable(QString::number(run.finalLead / kMs)));
}

void TestAudioConcealment::timelineRaisesAtOnceLowersInSteps() {
  AudioPlayoutTimeline timeline(48000);
  int i = 0;
  const auto feed = [&](int count, int everyOther) {
    for (int end = i + count; i < end; ++i)
      timeline.onPacket(quint32(i * 960), GstClockTime(i * 20) * kMs + (i % 2 ? everyOther : 0) * kMs);
  };
  feed(250, 0);
  const auto calm = timeline.jitterDelay();
  QVERIFY(calm <= std::chrono::milliseconds(40));
  // Every other packet 80 ms late: within a few of them the delay covers it.
  feed(8, 80);
  QVERIFY2(timeline.jitterDelay() >= std::chrono::milliseconds(80),
           qPrintable(QString::number(timeline.jitterDelay().count())));
  feed(50 * 5, 80);
  const auto high = timeline.jitterDelay();
  // Calm again: nothing changes while the window still holds the late ones, then half the excess a second at most.
  feed(50 * 6, 0);
  QCOMPARE(timeline.jitterDelay(), high);
  feed(75, 0);
  const auto lowered = timeline.jitterDelay();
  QVERIFY2(lowered < high && lowered > calm + std::chrono::milliseconds(10),
           qPrintable(QString::number(lowered.count())));
  feed(50 * 5, 0);
  QVERIFY2(timeline.jitterDelay() <= calm + std::chrono::milliseconds(10),
           qPrintable(QString::number(timeline.jitterDelay().count())));
}

void TestAudioConcealment::timelineStartsAgainOnAJump() {
  AudioPlayoutTimeline timeline(48000);
  for (int i = 0; i < 100; ++i)
    timeline.onPacket(quint32(0xffff0000u + i * 960), GstClockTime(i * 20) * kMs);
  // Across the RTP time's wrap: still the sender's spacing.
  const GstClockTime before = timeline.onPacket(quint32(0xffff0000u + 100 * 960), 2000 * kMs);
  QCOMPARE(timeline.onPacket(quint32(0xffff0000u + 101 * 960), 2020 * kMs), before + 20 * kMs);
  // A sender that started again: played as soon as the first delay allows, not an hour from now.
  const GstClockTime restarted = timeline.onPacket(0x40000000u, 3000 * kMs);
  QVERIFY(restarted >= 3000 * kMs && restarted <= 3040 * kMs);
}

// A link that held everything for almost two seconds and let it go at once: the delay never passes its most, and
// comes back down once the held packets leave the window.
void TestAudioConcealment::timelineAfterAnOutage() {
  AudioPlayoutTimeline timeline(48000);
  int i = 0;
  for (; i < 250; ++i)
    timeline.onPacket(quint32(i * 960), GstClockTime(i * 20) * kMs);
  const GstClockTime released = GstClockTime(i + 90) * 20 * kMs;
  for (int end = i + 90; i < end; ++i) {
    timeline.onPacket(quint32(i * 960), released);
    QVERIFY(timeline.jitterDelay() <= std::chrono::milliseconds(300));
  }
  for (int end = i + 50 * 12; i < end; ++i) {
    timeline.onPacket(quint32(i * 960), GstClockTime(i * 20) * kMs);
    QVERIFY(timeline.jitterDelay() <= std::chrono::milliseconds(300));
  }
  QVERIFY2(timeline.jitterDelay() <= std::chrono::milliseconds(40),
           qPrintable(QString::number(timeline.jitterDelay().count())));
}

QTEST_GUILESS_MAIN(TestAudioConcealment)
#include "tst_audio_concealment.moc"
