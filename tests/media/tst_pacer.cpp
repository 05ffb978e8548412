#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QTest>
#include <chrono>
#include <vector>

#include "pacing_budget.h"
#include "rtp_pacer.h"

using namespace zelvaro::media::gst;

namespace {

constexpr int kPacketBytes = 1200;

// Departure times (µs) of `count` packets that are all ready at readyUs.
std::vector<qint64> burst(PacingBudget& budget, int count, qint64 readyUs) {
  std::vector<qint64> departures;
  for (int i = 0; i < count; ++i)
    departures.push_back(budget.book(kPacketBytes, readyUs));
  return departures;
}

qint64 nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

class TestPacer : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { gst_init(nullptr, nullptr); }

  void budgetSpreadsABurst_data() {
    QTest::addColumn<int>("bps");
    QTest::addColumn<qint64>("idleUs");     // the stream was quiet this long before the burst
    QTest::addColumn<int>("immediate");     // packets that leave at once
    QTest::addColumn<qint64>("spacingUs");  // between the later ones
    // 1200 bytes at 1 Mbit/s take 9.6 ms; 5 ms of saved-up time lets the first packet go and half of the next.
    QTest::newRow("1 Mbit/s, fresh") << 1'000'000 << qint64(0) << 1 << qint64(9'600);
    QTest::newRow("1 Mbit/s after a quiet second: only 5 ms saved")
        << 1'000'000 << qint64(1'000'000) << 1 << qint64(9'600);
    QTest::newRow("10 Mbit/s: six packets ride the saved time") << 10'000'000 << qint64(1'000'000) << 6 << qint64(960);
    QTest::newRow("unpaced") << 0 << qint64(0) << 40 << qint64(0);
  }
  void budgetSpreadsABurst() {
    QFETCH(int, bps);
    QFETCH(qint64, idleUs);
    QFETCH(int, immediate);
    QFETCH(qint64, spacingUs);
    PacingBudget budget(5'000);
    budget.setRate(bps);
    const qint64 readyUs = 10'000'000;
    budget.book(kPacketBytes, readyUs - idleUs - 1'000'000);  // an earlier packet, long gone
    const std::vector<qint64> departures = burst(budget, 40, readyUs);
    for (int i = 0; i < immediate; ++i)
      QCOMPARE(departures[size_t(i)], readyUs);
    for (size_t i = size_t(immediate) + 1; i < departures.size(); ++i)
      QCOMPARE(departures[i] - departures[i - 1], spacingUs);
  }

  void budgetFollowsRateChanges() {
    PacingBudget budget(0);
    budget.setRate(1'000'000);
    const std::vector<qint64> slow = burst(budget, 3, 0);
    QCOMPARE(slow.back(), 19'200);
    // A new rate applies from the next packet on; the time already booked stands.
    budget.setRate(2'000'000);
    QCOMPARE(budget.book(kPacketBytes, 0), 28'800);
    QCOMPARE(budget.book(kPacketBytes, 0), 33'600);
    // Nonsense rates send unpaced.
    budget.setRate(-5);
    QCOMPARE(budget.book(kPacketBytes, 7), 7);
  }

  // A frame's packets handed over at once (as a payloader's list) leave one by one at the pacing rate.
  void pipelineSpacesAFrame() {
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(sink, "sync", FALSE, "emit-signals", FALSE, "max-buffers", 0u, nullptr);
    g_object_set(source, "format", GST_FORMAT_TIME, nullptr);
    auto pacer = std::make_unique<RtpPacer>(pipeline);
    gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
    QVERIFY(gst_element_link_many(source, pacer->element(), sink, nullptr));
    constexpr int kPackets = 20;
    constexpr int kBps = 2'000'000;  // 4.8 ms a packet
    pacer->setRate(kBps);
    QCOMPARE(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE, true);

    GstBufferList* frame = gst_buffer_list_new();
    for (int i = 0; i < kPackets; ++i) {
      GstBuffer* packet = gst_buffer_new_allocate(nullptr, kPacketBytes, nullptr);
      GST_BUFFER_PTS(packet) = 0;
      gst_buffer_list_add(frame, packet);
    }
    const qint64 startUs = nowUs();
    QCOMPARE(gst_app_src_push_buffer_list(GST_APP_SRC(source), frame), GST_FLOW_OK);
    std::vector<qint64> arrivals;
    for (int i = 0; i < kPackets; ++i) {
      GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
      QVERIFY(sample);
      arrivals.push_back(nowUs() - startUs);
      gst_sample_unref(sample);
    }
    // The pacer only ever holds packets back, so a busy machine can make the spread longer, never shorter.
    const qint64 packetUs = qint64(kPacketBytes) * 8 * 1'000'000 / kBps;
    QVERIFY2(arrivals.back() >= (kPackets - 2) * packetUs, qPrintable(QString::number(arrivals.back())));
    QVERIFY(arrivals.front() < arrivals.back());

    // Stopping releases a pacer that would wait a long time, so the pipeline can stop.
    pacer->setRate(1'000);
    gst_app_src_push_buffer(GST_APP_SRC(source), gst_buffer_new_allocate(nullptr, kPacketBytes, nullptr));
    gst_app_src_push_buffer(GST_APP_SRC(source), gst_buffer_new_allocate(nullptr, kPacketBytes, nullptr));
    pacer->stop();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    pacer.reset();
    gst_object_unref(pipeline);
  }
};

QTEST_GUILESS_MAIN(TestPacer)
#include "tst_pacer.moc"
