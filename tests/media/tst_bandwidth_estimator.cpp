// Send-side bandwidth estimation against a simulated bottleneck link, and the layer plans an estimate drives. Tests
// describe links (capacity, loss, blackouts) and what the estimate must do on them, never hand-made arrival times.
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <tuple>

#include "bandwidth_estimator.h"
#include "layer_allocator.h"

using namespace zelvaro::media::gst;

namespace {

constexpr int kMinBps = 50'000;
constexpr int kMaxBps = 2'500'000;
constexpr int kAudioPacketBytes = 100;  // every 20 ms: 40 kbit/s
constexpr int kAudioBps = kAudioPacketBytes * 8 * 50;
constexpr int kMaxPayloadBytes = 1200;
constexpr qint64 kFrameIntervalUs = 1'000'000 / 30;
constexpr qint64 kFeedbackIntervalMs = 100;
constexpr qint64 kPropagationUs = 25'000;
constexpr qint64 kBufferUs = 300'000;                 // the bottleneck drops what would wait longer
constexpr qint64 kJitterUs = 2'000;                   // after the queue, never reordering
constexpr qint64 kRemoteClockUs = 7'000'000'000'000;  // the far end's clock has its own origin
constexpr quint16 kFirstSeq = 65'000;                 // so that sequence numbers wrap early

// A bottleneck: a FIFO queue drained at a fixed rate, with random loss before it and an optional blackout.
struct Link {
  int capacityBps = 0;
  double loss = 0;
  qint64 blackoutFromMs = -1;
  qint64 blackoutToMs = -1;
  int narrowBps = 0;  // the capacity from narrowFromMs to narrowToMs
  qint64 narrowFromMs = -1;
  qint64 narrowToMs = -1;

  int capacityAt(qint64 ms) const { return ms >= narrowFromMs && ms < narrowToMs ? narrowBps : capacityBps; }
};

// How the reports are spoiled on their way to the estimator.
enum class Mangle { None, Shuffled, Duplicated, Garbage };

// From fromMs to toMs, every estimate lies within [loBps, hiBps].
struct Window {
  qint64 fromMs = 0;
  qint64 toMs = 0;
  int loBps = 0;
  int hiBps = std::numeric_limits<int>::max();
};

struct Scenario {
  Link link;
  int startBps = 0;
  int demandBps = 0;  // the most the application produces; 0: it sends whatever the estimate allows
  qint64 durationMs = 0;
  Mangle mangle = Mangle::None;
  std::vector<Window> windows = {};
  double maxGrowthPerSecond = 0;  // 0: not checked
  // At the end:
  int ackedLoBps = 0;
  int ackedHiBps = std::numeric_limits<int>::max();
  double lossLo = 0;
  double lossHi = 1;
  // When set, the sender sends what this allocator's plan for the estimate spends, as encoders at their targets do.
  std::optional<AllocatorConfig> layers = {};
};

struct Sample {
  qint64 ms = 0;
  int estimateBps = 0;
};

struct SentPacket {
  quint16 seq;
  qint64 sendUs;
  qint64 arrivalUs;  // local clock of the simulation; -1 when dropped
  int bytes;
};

// Runs a sender that follows the estimate (30 frames per second plus audio) over a link, with feedback every 100 ms
// listing every packet up to the newest one that arrived, as a transport-wide feedback receiver does.
class Simulation {
 public:
  explicit Simulation(const Scenario& scenario)
      : scenario_(scenario),
        estimator_(scenario.startBps, kMinBps, kMaxBps),
        allocator_(scenario.layers.value_or(AllocatorConfig{})),
        random_(7) {}

  // Called with every plan the allocator makes, and the time.
  std::function<void(const AllocationPlan&, qint64)> onPlan;

  std::vector<Sample> run() {
    std::vector<Sample> samples;
    qint64 nextFrameUs = 0;
    for (qint64 ms = 0; ms < scenario_.durationMs; ++ms) {
      if (ms % 20 == 0) {
        send(ms * 1000, kAudioPacketBytes);
      }
      while (nextFrameUs <= ms * 1000) {
        sendFrame(nextFrameUs);
        nextFrameUs += kFrameIntervalUs;
      }
      if (ms > 0 && ms % kFeedbackIntervalMs == 0) {
        deliver(report(ms), ms);
        samples.push_back({ms, estimator_.estimate()});
      }
    }
    return samples;
  }

  const BandwidthEstimator& estimator() const { return estimator_; }

 private:
  void sendFrame(qint64 sendUs) {
    int rate = scenario_.demandBps > 0 ? std::min(scenario_.demandBps, estimator_.estimate()) : estimator_.estimate();
    if (scenario_.layers) {
      const AllocationPlan& plan = allocator_.update(estimator_.estimate(), sendUs / 1000);
      if (onPlan)
        onPlan(plan, sendUs / 1000);
      rate = kAudioBps;
      for (int target : plan.camera.targetBps)
        rate += target;
    }
    int bytes = std::max(0, rate - kAudioBps) / 30 / 8;
    // Sent back to back, as an encoder's output leaves without a pacer.
    for (qint64 offsetUs = sendUs; bytes > 0; offsetUs += 50) {
      send(offsetUs, std::min(bytes, kMaxPayloadBytes));
      bytes -= kMaxPayloadBytes;
    }
  }

  void send(qint64 sendUs, int bytes) {
    const Link& link = scenario_.link;
    const qint64 ms = sendUs / 1000;
    qint64 arrivalUs = -1;
    const bool blackout = ms >= link.blackoutFromMs && ms < link.blackoutToMs;
    if (!blackout && std::bernoulli_distribution(1 - link.loss)(random_)) {
      const qint64 queuedUs = std::max(sendUs + kPropagationUs, busyUntilUs_);
      if (queuedUs - sendUs - kPropagationUs <= kBufferUs) {
        busyUntilUs_ = queuedUs + qint64(bytes) * 8 * 1'000'000 / link.capacityAt(ms);
        const qint64 jitter = std::uniform_int_distribution<qint64>(0, kJitterUs)(random_);
        lastArrivalUs_ = std::max(lastArrivalUs_, busyUntilUs_ + jitter);
        arrivalUs = lastArrivalUs_;
      }
    }
    sent_.push_back({quint16(kFirstSeq + sent_.size()), sendUs, arrivalUs, bytes});
  }

  std::vector<PacketResult> report(qint64 nowMs) {
    size_t end = reported_;
    for (size_t i = reported_; i < sent_.size(); ++i) {
      if (sent_[i].arrivalUs > nowMs * 1000) {
        break;
      }
      if (sent_[i].arrivalUs >= 0) {
        end = i + 1;
      }
    }
    std::vector<PacketResult> packets;
    for (size_t i = reported_; i < end; ++i) {
      const SentPacket& p = sent_[i];
      packets.push_back({p.seq, p.sendUs, p.arrivalUs < 0 ? -1 : p.arrivalUs + kRemoteClockUs, p.bytes});
    }
    reported_ = end;
    return packets;
  }

  void deliver(std::vector<PacketResult> packets, qint64 nowMs) {
    switch (scenario_.mangle) {
      case Mangle::None:
        break;
      case Mangle::Shuffled:
        std::shuffle(packets.begin(), packets.end(), random_);
        break;
      case Mangle::Duplicated: {
        const std::vector<PacketResult> fresh = packets;
        packets.insert(packets.begin(), previous_.begin(), previous_.end());
        previous_ = fresh;
        break;
      }
      case Mangle::Garbage: {
        estimator_.onFeedback({}, nowMs);
        const auto seq = [&] { return quint16(random_()); };
        const qint64 far = qint64(1) << 40;  // plausible numbers, wrong by twelve days
        const qint64 sendUs = nowMs * 1000;
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        const std::vector<PacketResult> garbage = {
            {seq(), sendUs, sendUs + kRemoteClockUs, -1},
            {seq(), sendUs, sendUs + kRemoteClockUs, std::numeric_limits<int>::max()},
            {seq(), -5, sendUs + kRemoteClockUs, 1000},
            {seq(), max, max, 1000},
            {seq(), min, min, 1000},
            {seq(), sendUs, max, 1000},
            {seq(), sendUs + far, sendUs + kRemoteClockUs, 1000},
            {seq(), sendUs, sendUs + kRemoteClockUs + far, 1000},
        };
        for (const PacketResult& bad : garbage) {
          packets.insert(packets.begin() + qint64(random_() % (packets.size() + 1)), bad);
        }
        break;
      }
    }
    estimator_.onFeedback(packets, nowMs);
  }

  const Scenario& scenario_;
  BandwidthEstimator estimator_;
  LayerAllocator allocator_;
  std::mt19937 random_;
  std::vector<SentPacket> sent_;
  size_t reported_ = 0;
  qint64 busyUntilUs_ = 0;
  qint64 lastArrivalUs_ = 0;
  std::vector<PacketResult> previous_;
};

// The simulcast camera (quarter, half, full size) and a shared screen, as the client sends them.
const std::vector<LayerRange> kCamera = {{50'000, 150'000}, {167'000, 500'000}, {400'000, 1'200'000}};
const ScreenRange kScreen = {500'000, 1'500'000, 15};
constexpr int kAudioReserveBps = 40'000;

// The camera as the client plans it: the top layer's floor is half its most.
const AllocatorConfig kProductCamera = {48'000, {{50'000, 150'000}, {167'000, 500'000}, {600'000, 1'200'000}}, {}};

AllocatorConfig cameraOnly() {
  return {kAudioReserveBps, kCamera, std::nullopt};
}

AllocatorConfig cameraAndScreen() {
  return {kAudioReserveBps, kCamera, kScreen};
}

// An estimate that holds from its start until the next one starts.
struct Segment {
  qint64 fromMs;
  int estimateBps;
};

// At atMs the plan runs this many camera layers and, with a screen, sends it at this frame rate and scale.
struct Expect {
  Expect(qint64 atMs, int cameraLayers, int screenFrameRate = 0, double screenScale = 1.0)
      : atMs(atMs), cameraLayers(cameraLayers), screenFrameRate(screenFrameRate), screenScale(screenScale) {}
  qint64 atMs;
  int cameraLayers;
  int screenFrameRate;
  double screenScale;
};

// Alternates two estimates every periodMs from fromMs to toMs.
std::vector<Segment> wobble(qint64 fromMs, qint64 toMs, qint64 periodMs, int aBps, int bBps) {
  std::vector<Segment> segments;
  for (qint64 ms = fromMs; ms < toMs; ms += periodMs) {
    segments.push_back({ms, ((ms - fromMs) / periodMs) % 2 == 0 ? aBps : bBps});
  }
  return segments;
}

int activeCount(const SourcePlan& plan) {
  return int(std::count(plan.active.begin(), plan.active.end(), true));
}

qint64 spent(const AllocationPlan& plan) {
  qint64 bps = 0;
  for (int target : plan.camera.targetBps) {
    bps += target;
  }
  return plan.screen ? bps + plan.screen->targetBps.front() : bps;
}

// What the running layers need at their minimum; the screen's minimum follows its frame rate and pixel count.
qint64 floorOf(const AllocationPlan& plan, const AllocatorConfig& config) {
  qint64 bps = 0;
  for (size_t i = 0; i < plan.camera.active.size(); ++i) {
    bps += plan.camera.active[i] ? config.camera[i].minBps : 0;
  }
  if (plan.screen) {
    const double scale = plan.screen->scaleDown;
    bps += std::lround(config.screen->minBps * plan.screen->maxFrameRate / double(config.screen->frameRate) /
                       (scale * scale));
  }
  return bps;
}

}  // namespace

Q_DECLARE_METATYPE(Link)
Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(AllocatorConfig)
Q_DECLARE_METATYPE(std::vector<Segment>)
Q_DECLARE_METATYPE(std::vector<Expect>)
Q_DECLARE_METATYPE(std::vector<int>)

class TestBandwidthEstimator : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void estimateOnLinks_data();
  void estimateOnLinks();
  void layersOverALink_data();
  void layersOverALink();
  void garbageOnlyChangesNothing();
  void allocationOverTime_data();
  void allocationOverTime();
  void targets_data();
  void targets();
  void changedOnlyWhenEncodersNeedTouching();
  void screenSharedMidCallTakesFromCameraLayers();
};

void TestBandwidthEstimator::estimateOnLinks_data() {
  QTest::addColumn<Scenario>("scenario");

  // Nothing limits us: from the start the estimate climbs to 2 Mbit/s at most threefold a second, then on at the
  // ordinary +8 % a second, and reaches the maximum.
  QTest::addRow("well under capacity") << Scenario{
      .link = {.capacityBps = 20'000'000},
      .startBps = 300'000,
      .durationMs = 45'000,
      .windows = {{0, 500, 300'000, 600'000}, {2500, 5000, 1'500'000, kMaxBps}, {40'000, 45'000, 2'300'000, kMaxBps}},
      .maxGrowthPerSecond = 3.1,
      .lossHi = 0,
  };
  // Starting far above a 300 kbit/s link: the queue grows, and within a few seconds the estimate settles around the
  // capacity (its sawtooth peaks a little above it: each decrease is at most a halving). Climbs towards the first
  // guess overshoot now and then, ever more rarely, and stop once the guess is forgotten.
  const Scenario capped{
      .link = {.capacityBps = 300'000},
      .startBps = 1'000'000,
      .durationMs = 30'000,
      .windows = {{4000, 30'000, 150'000, 1'000'000}, {25'000, 30'000, 180'000, 400'000}},
      .ackedLoBps = 200'000,
      .ackedHiBps = 330'000,
  };
  QTest::addRow("capped at 300 kbit/s") << capped;
  Scenario shuffled = capped;
  shuffled.mangle = Mangle::Shuffled;
  QTest::addRow("capped, reports shuffled") << shuffled;
  Scenario duplicated = capped;
  duplicated.mangle = Mangle::Duplicated;
  QTest::addRow("capped, every packet reported twice") << duplicated;
  Scenario garbage = capped;
  garbage.mangle = Mangle::Garbage;
  QTest::addRow("capped, garbage among the reports") << garbage;

  // Random loss of 2 % is noise, not congestion: the estimate keeps climbing.
  QTest::newRow("2 % random loss") << Scenario{
      .link = {.capacityBps = 5'000'000, .loss = 0.02},
      .startBps = 1'000'000,
      .durationMs = 30'000,
      .windows = {{10'000, 30'000, 1'000'000, kMaxBps}},
      .lossHi = 0.08,
  };
  // 20 % is a link in trouble: the estimate falls by a tenth every 300 ms to the minimum.
  QTest::newRow("20 % random loss") << Scenario{
      .link = {.capacityBps = 5'000'000, .loss = 0.20},
      .startBps = 1'000'000,
      .durationMs = 20'000,
      .windows = {{8000, 20'000, kMinBps, 150'000}},
      .lossLo = 0.08,
      .lossHi = 0.35,
  };
  // Three seconds of nothing: the reports that resume list it all lost; what got through before bounds the fall.
  QTest::addRow("blackout and recovery") << Scenario{
      .link = {.capacityBps = 1'500'000, .blackoutFromMs = 10'000, .blackoutToMs = 13'000},
      .startBps = 1'000'000,
      .durationMs = 35'000,
      .windows = {{8000, 10'000, 1'000'000, 2'200'000},
                  {13'000, 14'000, 600'000, 2'200'000},
                  {30'000, 35'000, 1'000'000, 2'400'000}},
      .ackedLoBps = 1'000'000,
  };
  // A sender that never uses what it is given: the estimate climbs to its first guess and runs no further away from
  // what it has proven.
  QTest::addRow("application-limited sender") << Scenario{
      .link = {.capacityBps = 20'000'000},
      .startBps = 300'000,
      .demandBps = 300'000,
      .durationMs = 30'000,
      .windows = {{0, 30'000, 300'000, 2'000'000}, {20'000, 30'000, 600'000, 2'000'000}},
      .ackedLoBps = 250'000,
      .ackedHiBps = 330'000,
  };
}

void TestBandwidthEstimator::estimateOnLinks() {
  QFETCH(Scenario, scenario);
  Simulation simulation(scenario);
  const std::vector<Sample> samples = simulation.run();

  for (size_t i = 0; i < samples.size(); ++i) {
    const Sample& sample = samples[i];
    QVERIFY2(sample.estimateBps >= kMinBps && sample.estimateBps <= kMaxBps, qPrintable(QString::number(sample.ms)));
    for (const Window& window : scenario.windows) {
      if (sample.ms >= window.fromMs && sample.ms <= window.toMs &&
          (sample.estimateBps < window.loBps || sample.estimateBps > window.hiBps)) {
        QFAIL(qPrintable(QStringLiteral("%1 bit/s at %2 ms, outside [%3, %4]")
                             .arg(sample.estimateBps)
                             .arg(sample.ms)
                             .arg(window.loBps)
                             .arg(window.hiBps)));
      }
    }
    const size_t secondLater = i + 1000 / kFeedbackIntervalMs;
    if (scenario.maxGrowthPerSecond > 0 && secondLater < samples.size()) {
      const double growth = double(samples[secondLater].estimateBps) / sample.estimateBps;
      QVERIFY2(growth <= scenario.maxGrowthPerSecond,
               qPrintable(QStringLiteral("x%1 in the second after %2 ms").arg(growth).arg(sample.ms)));
    }
  }
  const BandwidthEstimator& estimator = simulation.estimator();
  QVERIFY2(estimator.ackedBitrate() >= scenario.ackedLoBps && estimator.ackedBitrate() <= scenario.ackedHiBps,
           qPrintable(QString::number(estimator.ackedBitrate())));
  QVERIFY2(estimator.lossFraction() >= scenario.lossLo && estimator.lossFraction() <= scenario.lossHi,
           qPrintable(QString::number(estimator.lossFraction())));
}

void TestBandwidthEstimator::layersOverALink_data() {
  QTest::addColumn<Link>("link");
  QTest::addColumn<qint64>("endMs");
  QTest::addColumn<qint64>("fullByMs");       // the top layer runs from then to the end (-1: never runs)
  QTest::addColumn<int>("mostMiddleStarts");  // how often the middle layer may be turned on over the whole run
  QTest::addColumn<int>("mostFullStarts");    // and the top one

  // From a start below every upper layer's need, the full picture within a few seconds on an open link.
  QTest::newRow("open link") << Link{.capacityBps = 20'000'000} << qint64(15'000) << qint64(5000) << 1 << 1;
  // Too narrow for anything but the quarter layer: tried now and then, ever more rarely, never kept; the full layer
  // never tried.
  QTest::newRow("200 kbit/s from the start") << Link{.capacityBps = 200'000} << qint64(30'000) << qint64(-1) << 4 << 0;
  // Enough for the middle layer, not the top one: the top one tried ever more rarely (every few seconds, 11 times a
  // minute, when each try waited as long as the first).
  QTest::newRow("1 Mbit/s, 2 % loss, from the start")
      << Link{.capacityBps = 1'000'000, .loss = 0.02} << qint64(60'000) << qint64(-1) << 1 << 3;
  // The uplink collapses for 10 s and comes back: the full picture again within 5 s of its return.
  QTest::newRow("4 Mbit/s, 300 kbit/s, 4 Mbit/s")
      << Link{.capacityBps = 4'000'000, .narrowBps = 300'000, .narrowFromMs = 10'000, .narrowToMs = 20'000}
      << qint64(30'000) << qint64(25'000) << 5 << 2;
}

void TestBandwidthEstimator::layersOverALink() {
  QFETCH(Link, link);
  QFETCH(qint64, endMs);
  QFETCH(qint64, fullByMs);
  QFETCH(int, mostMiddleStarts);
  QFETCH(int, mostFullStarts);
  const Scenario scenario{.link = link, .startBps = 300'000, .durationMs = endMs, .layers = kProductCamera};
  Simulation simulation(scenario);
  std::optional<qint64> fullSinceMs;
  bool middle = false;
  int middleStarts = 0;
  int fullStarts = 0;
  simulation.onPlan = [&](const AllocationPlan& plan, qint64 ms) {
    if (plan.camera.active[1] && !middle)
      ++middleStarts;
    middle = plan.camera.active[1];
    if (!plan.camera.active[2])
      fullSinceMs.reset();
    else if (!fullSinceMs) {
      fullSinceMs = ms;
      ++fullStarts;
    }
  };
  simulation.run();
  if (fullByMs < 0)
    QVERIFY2(!fullSinceMs, qPrintable(QString::number(*fullSinceMs)));
  else
    QVERIFY2(fullSinceMs && *fullSinceMs <= fullByMs, qPrintable(QString::number(fullSinceMs.value_or(-1))));
  QVERIFY2(middleStarts <= mostMiddleStarts, qPrintable(QString::number(middleStarts)));
  QVERIFY2(fullStarts <= mostFullStarts, qPrintable(QString::number(fullStarts)));
}

void TestBandwidthEstimator::garbageOnlyChangesNothing() {
  BandwidthEstimator estimator(500'000, 100'000, 1'000'000);
  const qint64 max = std::numeric_limits<qint64>::max();
  const qint64 min = std::numeric_limits<qint64>::min();
  const std::vector<PacketResult> garbage = {
      {1, 1000, 5000, -1},  {2, -1, 5000, 1000}, {3, max, 5000, 1000},
      {4, 1000, max, 1000}, {5, min, min, 1000}, {6, 1000, 5000, 1 << 30},
  };
  for (qint64 nowMs = 0; nowMs < 5000; nowMs += 100) {
    estimator.onFeedback(garbage, nowMs);
    estimator.onFeedback({}, nowMs);
  }
  estimator.onFeedback(garbage, -1'000'000);  // our clock going back is no reason to crash either
  QCOMPARE(estimator.estimate(), 500'000);
  QCOMPARE(estimator.ackedBitrate(), 0);
  QCOMPARE(estimator.lossFraction(), 0.0);

  // Limits given the wrong way round still bound the estimate.
  QCOMPARE(BandwidthEstimator(5'000'000, 100'000, 50'000).estimate(), 100'000);
  QCOMPARE(BandwidthEstimator(-5, -10, 50'000).estimate(), 0);
}

void TestBandwidthEstimator::allocationOverTime_data() {
  QTest::addColumn<AllocatorConfig>("config");
  QTest::addColumn<std::vector<Segment>>("segments");
  QTest::addColumn<qint64>("endMs");
  QTest::addColumn<std::vector<Expect>>("expects");
  QTest::addColumn<int>("maxShapeChanges");

  // The camera's needs: quarter 90 kbit/s (with audio), + half 357, + full 1090; a step up needs 1.2x for 1 s.
  QTest::addRow("collapse drops full then half at once, recovery restores them one hold apart")
      << cameraOnly() << std::vector<Segment>{{0, 4'000'000}, {5000, 300'000}, {10'000, 4'000'000}} << qint64(20'000)
      << std::vector<Expect>{{4900, 3}, {5000, 1}, {9900, 1}, {10'900, 1}, {11'000, 2}, {11'900, 2}, {12'000, 3}} << 3;
  QTest::addRow("slow decline drops one layer at a time")
      << cameraOnly() << std::vector<Segment>{{0, 1'500'000}, {2000, 1'000'000}, {4000, 340'000}} << qint64(6000)
      << std::vector<Expect>{{1900, 3}, {2000, 2}, {3900, 2}, {4000, 1}} << 2;
  std::vector<Segment> aroundNeed = {{0, 4'000'000}};
  for (const Segment& segment : wobble(3000, 23'000, 500, 1'000'000, 1'200'000)) {
    aroundNeed.push_back(segment);
  }
  // Taken at 3 s and refused at 4 s, the full layer waits 4 s of cover instead of 1; held 5 s, it is proven, and after
  // a later drop it is back after 1 s again.
  QTest::addRow("a step refused soon after it was taken waits longer the next time")
      << cameraOnly() << std::vector<Segment>{{0, 800'000},      {2000, 1'400'000},   {4000, 1'000'000},
                                              {5000, 1'400'000}, {15'000, 1'000'000}, {16'000, 1'400'000}}
      << qint64(18'000) << std::vector<Expect>{{2900, 2}, {3000, 3},   {4000, 2},   {8900, 2},
                                               {9000, 3}, {15'000, 2}, {16'900, 2}, {17'000, 3}}
      << 5;
  // Layers that ran for long, refused while a collapsed link is probed, come back one hold apart when it returns.
  QTest::addRow("layers the link carried are tried again without waiting longer")
      << cameraOnly()
      << std::vector<Segment>{{0, 2'000'000},
                              {6000, 300'000},
                              {8000, 1'400'000},
                              {10'500, 300'000},
                              {12'000, 2'000'000}}
      << qint64(15'000) << std::vector<Expect>{{5900, 3},   {6000, 1},   {10'000, 3}, {10'500, 1},
                                               {12'900, 1}, {13'000, 2}, {13'900, 2}, {14'000, 3}}
      << 6;
  QTest::addRow("wobble around the full layer's need drops it once")
      << cameraOnly() << aroundNeed << qint64(23'000) << std::vector<Expect>{{2900, 3}, {3000, 2}, {22'900, 2}} << 1;
  std::vector<Segment> aroundMargin = {{0, 800'000}};
  for (const Segment& segment : wobble(2000, 22'000, 1000, 1'350'000, 1'250'000)) {
    aroundMargin.push_back(segment);
  }
  QTest::addRow("wobble around the margin never adds the full layer")
      << cameraOnly() << aroundMargin << qint64(22'000) << std::vector<Expect>{{1900, 2}, {21'900, 2}} << 0;
  // With a screen (lowest step 132 kbit/s, then 164, 257, 590; camera half 857, full 1590): the screen gives up
  // frame rate first, then size, and gets them back in the opposite order; the camera's upper layers go before any
  // of it and come back after all of it.
  QTest::addRow("screen lowers frame rate before resolution")
      << cameraAndScreen()
      << std::vector<Segment>{{0, 2'000'000},  {2000, 700'000},   {4000, 400'000},    {6000, 200'000},
                              {8000, 150'000}, {10'000, 100'000}, {12'000, 2'000'000}}
      << qint64(30'000)
      << std::vector<Expect>{{1900, 3, 15, 1.0},   {2000, 1, 15, 1.0},   {4000, 1, 5, 1.0},    {6000, 1, 5, 1.5},
                             {8000, 1, 5, 2.0},    {11'900, 1, 5, 2.0},  {13'000, 1, 5, 1.5},  {14'000, 1, 5, 1.0},
                             {15'000, 1, 15, 1.0}, {16'000, 2, 15, 1.0}, {16'900, 2, 15, 1.0}, {17'000, 3, 15, 1.0}}
      << 9;
}

void TestBandwidthEstimator::allocationOverTime() {
  QFETCH(AllocatorConfig, config);
  QFETCH(std::vector<Segment>, segments);
  QFETCH(qint64, endMs);
  QFETCH(std::vector<Expect>, expects);
  QFETCH(int, maxShapeChanges);

  LayerAllocator allocator(config);
  std::optional<AllocationPlan> last;
  int shapeChanges = 0;
  size_t segment = 0;
  for (qint64 ms = 0; ms < endMs; ms += 100) {
    while (segment + 1 < segments.size() && segments[segment + 1].fromMs <= ms) {
      ++segment;
    }
    const int estimate = segments[segment].estimateBps;
    const AllocationPlan& plan = allocator.update(estimate, ms);

    // Audio is never squeezed: the video fits in what is left, unless even the lowest layers at their minimum don't.
    const qint64 left = estimate - config.audioReserveBps;
    QVERIFY2(spent(plan) <= std::max(left, floorOf(plan, config)), qPrintable(QString::number(ms)));
    QVERIFY(plan.camera.active.empty() || plan.camera.active.front());
    if (last) {
      const auto shape = [](const AllocationPlan& p) {
        return std::tuple(p.camera.active, p.screen ? p.screen->maxFrameRate : 0, p.screen ? p.screen->scaleDown : 0);
      };
      if (shape(plan) != shape(*last)) {
        QVERIFY2(plan.changed, qPrintable(QString::number(ms)));
        ++shapeChanges;
      }
    }
    last = plan;

    for (const Expect& expect : expects) {
      if (expect.atMs != ms) {
        continue;
      }
      QVERIFY2(activeCount(plan.camera) == expect.cameraLayers,
               qPrintable(QStringLiteral("%1 camera layers at %2 ms").arg(activeCount(plan.camera)).arg(ms)));
      if (expect.screenFrameRate > 0) {
        QVERIFY(plan.screen);
        QVERIFY2(plan.screen->maxFrameRate == expect.screenFrameRate && plan.screen->scaleDown == expect.screenScale,
                 qPrintable(QStringLiteral("screen at %1 fps / %2 at %3 ms")
                                .arg(plan.screen->maxFrameRate)
                                .arg(plan.screen->scaleDown)
                                .arg(ms)));
      }
    }
  }
  QVERIFY2(shapeChanges <= maxShapeChanges, qPrintable(QString::number(shapeChanges)));
}

void TestBandwidthEstimator::targets_data() {
  QTest::addColumn<AllocatorConfig>("config");
  QTest::addColumn<int>("estimateBps");
  QTest::addColumn<std::vector<int>>("cameraBps");
  QTest::addColumn<int>("screenBps");  // 0: no screen
  QTest::addColumn<int>("screenFrameRate");

  QTest::addRow("plenty: every layer at its maximum")
      << cameraOnly() << 4'000'000 << std::vector<int>{150'000, 500'000, 1'200'000} << 0 << 0;
  QTest::addRow("lower layers fill before the top one")
      << cameraOnly() << 1'500'000 << std::vector<int>{150'000, 500'000, 810'000} << 0 << 0;
  QTest::addRow("below the full layer's margin")
      << cameraOnly() << 800'000 << std::vector<int>{150'000, 500'000, 0} << 0 << 0;
  QTest::addRow("quarter layer alone") << cameraOnly() << 300'000 << std::vector<int>{150'000, 0, 0} << 0 << 0;
  QTest::addRow("audio comes off the top") << cameraOnly() << 150'000 << std::vector<int>{110'000, 0, 0} << 0 << 0;
  QTest::addRow("too little: the quarter layer at its minimum")
      << cameraOnly() << 60'000 << std::vector<int>{50'000, 0, 0} << 0 << 0;
  QTest::addRow("nothing or nonsense") << cameraOnly() << -5 << std::vector<int>{50'000, 0, 0} << 0 << 0;
  QTest::addRow("screen first at 5 fps, then the camera")
      << cameraAndScreen() << 700'000 << std::vector<int>{150'000, 0, 0} << 500'000 << 5;
  QTest::addRow("screen and camera in full")
      << cameraAndScreen() << 4'000'000 << std::vector<int>{150'000, 500'000, 1'200'000} << 1'500'000 << 15;
  QTest::addRow("screen alone") << AllocatorConfig{kAudioReserveBps, {}, kScreen} << 1'000'000 << std::vector<int>{}
                                << 960'000 << 15;
}

void TestBandwidthEstimator::targets() {
  QFETCH(AllocatorConfig, config);
  QFETCH(int, estimateBps);
  QFETCH(std::vector<int>, cameraBps);
  QFETCH(int, screenBps);
  QFETCH(int, screenFrameRate);

  LayerAllocator allocator(config);
  const AllocationPlan& plan = allocator.update(estimateBps, 0);
  QCOMPARE(plan.camera.targetBps, cameraBps);
  for (size_t i = 0; i < cameraBps.size(); ++i) {
    QCOMPARE(plan.camera.active[i], cameraBps[i] > 0);
  }
  QCOMPARE(plan.screen.has_value(), screenBps > 0);
  if (plan.screen) {
    QCOMPARE(plan.screen->targetBps, std::vector<int>{screenBps});
    QCOMPARE(plan.screen->maxFrameRate, screenFrameRate);
  }
}

void TestBandwidthEstimator::changedOnlyWhenEncodersNeedTouching() {
  LayerAllocator allocator(cameraOnly());
  QVERIFY(allocator.update(1'500'000, 0).changed);  // the top layer's target: 810 kbit/s
  QVERIFY(!allocator.update(1'500'000, 100).changed);
  // A rise of under 5 % of a target is not worth an encoder change; the published targets stay as they were.
  const AllocationPlan& small = allocator.update(1'530'000, 200);
  QVERIFY(!small.changed);
  QCOMPARE(small.camera.targetBps[2], 810'000);
  QVERIFY(allocator.update(1'600'000, 300).changed);
  // Any fall is: the encoders would overshoot the estimate.
  const AllocationPlan& fall = allocator.update(1'599'000, 400);
  QVERIFY(fall.changed);
  QCOMPARE(fall.camera.targetBps[2], 909'000);
}

void TestBandwidthEstimator::screenSharedMidCallTakesFromCameraLayers() {
  AllocatorConfig config = cameraOnly();
  LayerAllocator allocator(config);
  QCOMPARE(allocator.update(1'200'000, 0).camera.targetBps, (std::vector<int>{150'000, 500'000, 0}));

  config.screen = kScreen;
  allocator.reconfigure(config);
  const AllocationPlan& sharing = allocator.update(1'200'000, 100);
  QVERIFY(sharing.changed);
  QCOMPARE(sharing.camera.targetBps, (std::vector<int>{150'000, 167'000, 0}));
  QCOMPARE(sharing.screen->targetBps, std::vector<int>{843'000});
  QCOMPARE(sharing.screen->maxFrameRate, 15);

  config.screen.reset();
  allocator.reconfigure(config);
  const AllocationPlan& stopped = allocator.update(1'200'000, 200);
  QVERIFY(stopped.changed);
  QVERIFY(!stopped.screen);
  QCOMPARE(stopped.camera.targetBps, (std::vector<int>{150'000, 500'000, 0}));
}

QTEST_GUILESS_MAIN(TestBandwidthEstimator)
#include "tst_bandwidth_estimator.moc"
