// The program's media engine made on first use: nothing before a screen calls on it, once whatever the first call,
// and the device lists' listeners that came first still hear of changes.
#include <QTest>
#include <functional>

#include "deferred_media.h"
#include "fake_capture.h"
#include "fake_device_catalog.h"
#include "fake_sfu.h"

using namespace zelvaro;

// Each test case gets a fresh deferred engine from init, so `made` starts at zero and counts only
// the factory runs caused by that case.
class TestDeferredMedia : public QObject {
  Q_OBJECT

  std::shared_ptr<test::FakeCapture> capture;
  std::shared_ptr<test::FakeDeviceCatalog> devices;
  int made = 0;
  std::unique_ptr<DeferredMediaEngine> media;

 private Q_SLOTS:
  void init() {
    capture = std::make_shared<test::FakeCapture>();
    devices = std::make_shared<test::FakeDeviceCatalog>();
    made = 0;
    // The factory is only stored here. The tests require that it runs on the first call into
    // capture, devices or engine, and never a second time.
    media = std::make_unique<DeferredMediaEngine>([this] {
      ++made;
      return MediaEngine{.capture = capture, .devices = devices, .client = std::make_shared<test::FakeSfu>()};
    });
  }

  void firstUseMakesTheEngineOnce_data() {
    using Use = std::function<void(DeferredMediaEngine&)>;
    QTest::addColumn<Use>("use");
    // Each row makes a different first entry point. An empty constraints object is enough, because
    // only the construction of the engine is observed.
    QTest::newRow("preview") << Use([](DeferredMediaEngine& media) { media.capture().openUserMedia({}); });
    QTest::newRow("screens") << Use([](DeferredMediaEngine& media) { media.capture().desktopSources(); });
    QTest::newRow("device list") << Use(
        [](DeferredMediaEngine& media) { media.devices().devices(media::DeviceRole::Camera); });
    QTest::newRow("speaker") << Use([](DeferredMediaEngine& media) { media.devices().useSpeaker({}); });
    QTest::newRow("meeting") << Use([](DeferredMediaEngine& media) { media.engine(); });
  }

  void firstUseMakesTheEngineOnce() {
    QFETCH(std::function<void(DeferredMediaEngine&)>, use);
    QCOMPARE(made, 0);
    // The first use builds the engine. The same use again and calls through the other two
    // accessors must reuse it.
    use(*media);
    QCOMPARE(made, 1);
    use(*media);
    media->capture().openUserMedia({});
    media->devices().useSpeaker(QStringLiteral("Headset"));
    QCOMPARE(made, 1);
    // A request reaching the fake capture, and the speaker landing on the fake catalog, show that
    // calls are forwarded to the engine that was made.
    QVERIFY(!capture->requests.isEmpty());
    QCOMPARE(devices->speaker, QStringLiteral("Headset"));
  }

  void listenersBeforeTheEngineHearChanges() {
    int changes = 0;
    // Subscribing must not build the engine (made stays 0). The listener must still hear a change
    // raised on the catalog that is made later.
    const media::DeviceCatalog::Subscription subscription = media->devices().onChange([&] { ++changes; });
    QCOMPARE(made, 0);
    media->capture().openUserMedia({});
    devices->set(media::DeviceRole::Camera, {QStringLiteral("USB camera")});
    QCOMPARE(changes, 1);
    // A size_t count, hence 1u.
    QCOMPARE(media->devices().devices(media::DeviceRole::Camera).size(), 1u);
  }
};

QTEST_GUILESS_MAIN(TestDeferredMedia)
#include "tst_deferred_media.moc"
