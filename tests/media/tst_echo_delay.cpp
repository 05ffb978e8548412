#include <QtTest>
#include <optional>
#include <random>
#include <vector>

#include "echo_delay.h"

using zelvaro::media::gst::EchoDelayEstimator;

namespace {

constexpr size_t kBlock = 480;  // 10 ms at 48 kHz
constexpr GstClockTime kStart = 1000 * GST_SECOND;

// Noise bursts like syllables: 150 ms on, 50 ms off.
std::vector<gint16> voice(size_t length, unsigned seed) {
  std::mt19937 draw(seed);
  std::normal_distribution<float> noise(0, 3000);
  std::vector<gint16> samples(length);
  for (size_t i = 0; i < length; ++i)
    samples[i] = (i / 2400) % 4 == 3 ? 0 : gint16(std::clamp(noise(draw), -32000.0f, 32000.0f));
  return samples;
}

// The far end played for `seconds` and captured `delayMs` later at a quarter of its level, with the near end's own
// sound mixed in; estimated at the end.
std::optional<GstClockTime> estimateOf(int delayMs, double seconds, const std::vector<gint16>& far,
                                       const std::vector<gint16>& near) {
  EchoDelayEstimator estimator;
  const size_t delay = size_t(delayMs) * 48;
  const size_t length = size_t(seconds * 48000) / kBlock * kBlock;
  std::vector<gint16> heard(length);
  for (size_t i = 0; i < length; ++i)
    heard[i] = gint16((i >= delay ? far[i - delay] / 4 : 0) + near[i]);
  for (size_t at = 0; at < length; at += kBlock) {
    const GstClockTime time = kStart + gst_util_uint64_scale(at, GST_SECOND, 48000);
    estimator.played(far.data() + at, kBlock, time);
    estimator.captured(heard.data() + at, kBlock, time);
  }
  return estimator.estimate();
}

}  // namespace

class TestEchoDelay : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void findsTheDelayOfTheEcho_data() {
    QTest::addColumn<int>("delayMs");
    QTest::newRow("none") << 0;
    QTest::newRow("a laptop's buffers") << 40;
    QTest::newRow("a USB headset") << 120;
    QTest::newRow("Bluetooth") << 200;
    QTest::newRow("almost the most") << 480;
  }
  void findsTheDelayOfTheEcho() {
    QFETCH(int, delayMs);
    const std::vector<gint16> far = voice(48000 * 2, 1);
    const std::vector<gint16> quiet(48000 * 2, 0);
    const std::optional<GstClockTime> found = estimateOf(delayMs, 1.5, far, quiet);
    QVERIFY(found);
    QVERIFY2(std::abs(GST_CLOCK_DIFF(*found, GstClockTime(delayMs) * GST_MSECOND)) <= GstClockTimeDiff(GST_MSECOND),
             qPrintable(QString::number(*found / double(GST_MSECOND))));
    // The near end talking as loud as the echo, for half the time, leaves it where it was.
    std::vector<gint16> near = voice(48000 * 2, 2);
    for (size_t i = 0; i < near.size(); ++i)
      near[i] = (i / 24000) % 2 ? 0 : gint16(near[i] / 4);
    const std::optional<GstClockTime> overTalk = estimateOf(delayMs, 1.5, far, near);
    QVERIFY(overTalk);
    QVERIFY(std::abs(GST_CLOCK_DIFF(*overTalk, *found)) <= GstClockTimeDiff(GST_MSECOND));
  }

  // Nothing to tell from: a silent far end, a microphone hearing something else, too little heard yet.
  void tellsNothingWithoutAnEcho() {
    const std::vector<gint16> far = voice(48000 * 2, 1);
    const std::vector<gint16> silent(48000 * 2, 0);
    const std::vector<gint16> other = voice(48000 * 2, 3);
    QVERIFY(!estimateOf(100, 1.5, silent, other));
    EchoDelayEstimator unrelated;
    for (size_t at = 0; at + kBlock <= far.size(); at += kBlock) {
      const GstClockTime time = kStart + gst_util_uint64_scale(at, GST_SECOND, 48000);
      unrelated.played(far.data() + at, kBlock, time);
      unrelated.captured(other.data() + at, kBlock, time);
    }
    QVERIFY(!unrelated.estimate());
    QVERIFY(!estimateOf(100, 0.1, far, silent));
  }
};

QTEST_GUILESS_MAIN(TestEchoDelay)
#include "tst_echo_delay.moc"
