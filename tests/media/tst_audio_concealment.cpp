#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

#include "audio_loss_marker.h"
#include "gst_ptr.h"
#include "received_track.h"

using namespace zelvaro::media;
using namespace zelvaro::media::gst;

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
  GError* error = nullptr;
  GstElement* source = gst_parse_launch(
      "audiotestsrc num-buffers=50 samplesperbuffer=960 wave=sine ! audio/x-raw,rate=48000,channels=2 ! "
      "opusenc inband-fec=true packet-loss-percentage=10 frame-size=20 ! rtpopuspay pt=100 ! "
      "appsink name=out sync=false",
      &error);
  QVERIFY2(!error, error ? error->message : "");
  GstElement* out = gst_bin_get_by_name(GST_BIN(source), "out");
  gst_element_set_state(source, GST_STATE_PLAYING);
  std::vector<GstSample*> packets;
  while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(out)))
    packets.push_back(sample);
  gst_element_set_state(source, GST_STATE_NULL);
  gst_object_unref(out);
  gst_object_unref(source);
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

QTEST_GUILESS_MAIN(TestAudioConcealment)
#include "tst_audio_concealment.moc"
