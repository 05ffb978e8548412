// The device choices of the pre-join screen over fake devices: what opens, what a choice changes and keeps, and what
// plugging and unplugging does.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app_settings.h"
#include "fake_capture.h"
#include "fake_device_catalog.h"
#include "preference_store.h"
#include "prejoin_controller.h"
#include "screen_services.h"
#include "screen_timings.h"
#include "test_support.h"

using namespace zelvaro;
using namespace zelvaro::test;
using media::DeviceRole;
using media::MediaKind;

namespace {

// The device id of the first track of that kind, or "none" when there is no stream or no such
// track. This lets rows compare an absent camera as a plain string.
QString deviceOf(const media::StreamPtr& stream, MediaKind kind) {
  const media::TrackPtr track = stream ? stream->firstOf(kind) : nullptr;
  return track ? track->deviceId() : QStringLiteral("none");
}

}  // namespace

// Every test runs on a fresh settings file in a temporary directory and a fake capture whose
// defaults are the built-in devices. It also gets a catalog with two cameras, one microphone and
// one speaker, all installed into ScreenServices before a screen is made.
class TestDeviceController : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<PreferenceStore> store;
  std::shared_ptr<FakeCapture> capture;
  std::shared_ptr<FakeDeviceCatalog> catalog;

  Settings& settings() { return AppSettings::instance()->settings(); }

  // A pre-join screen whose preview has opened.
  std::unique_ptr<PreJoinController> openScreen() {
    auto screen = std::make_unique<PreJoinController>();
    QSignalSpy changed(screen.get(), &PreJoinController::changed);
    screen->openMedia();
    // Waits up to 2000 ms for the preview. Returning null on timeout makes the caller's QVERIFY
    // fail instead of dereferencing an empty stream.
    if (!QTest::qWaitFor([&] { return screen->stream() != nullptr; }, 2000))
      return nullptr;
    // A 150 ms notice lifetime lets tests that wait for a notice to disappear finish quickly.
    screen->devices()->setNoticeLifetime(std::chrono::milliseconds(150));
    return screen;
  }

 private Q_SLOTS:
  void init() {
    setScreenTimings(fastTimings());
    // The old store is destroyed before the assignment below replaces the temporary directory, so
    // the store goes before the directory it writes into.
    store.reset();
    dir = std::make_unique<QTemporaryDir>();
    store = std::make_unique<PreferenceStore>(dir->filePath(QStringLiteral("settings.json")));
    // Fresh settings per test, so a device remembered in one case never reaches the next.
    AppSettings::install(Settings(*store));
    capture = std::make_shared<FakeCapture>();
    capture->defaultCamera = QStringLiteral("Built-in Camera");
    capture->defaultMicrophone = QStringLiteral("Built-in Microphone");
    catalog = std::make_shared<FakeDeviceCatalog>();
    catalog->present = {{DeviceRole::Camera, {"Built-in Camera", "USB Camera"}},
                        {DeviceRole::Microphone, {"Built-in Microphone"}},
                        {DeviceRole::Speaker, {"Built-in Speakers"}}};
    ScreenServices::current().capture = capture;
    ScreenServices::current().devices = catalog;
  }

  // Only the catalog is taken off the services. Init installs a new capture each time anyway.
  void cleanup() { ScreenServices::current().devices.reset(); }

  // A remembered device opens when it is there; the default otherwise.
  void theRememberedCameraOpensWhenPresent_data() {
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("opened");
    // An empty remembered device means no choice was made, and the capture's default opens.
    QTest::newRow("none remembered") << ""
                                     << "Built-in Camera";
    QTest::newRow("present") << "USB Camera"
                             << "USB Camera";
    // "Old Camera" is not in the catalog, so it falls back to the default instead of failing.
    QTest::newRow("gone since") << "Old Camera"
                                << "Built-in Camera";
  }
  void theRememberedCameraOpensWhenPresent() {
    QFETCH(QString, remembered);
    settings().setDevice(DeviceRole::Camera, remembered);
    const auto screen = openScreen();
    QVERIFY(screen);
    // Checks both the track actually opened and the choice the controller shows.
    QTEST(deviceOf(screen->stream(), MediaKind::Video), "opened");
    QTEST(screen->devices()->camera(), "opened");
  }

  void choosingACameraReplacesThePreviewsAndIsRemembered() {
    const auto screen = openScreen();
    QVERIFY(screen);
    const media::TrackPtr before = screen->stream()->firstOf(MediaKind::Video);
    const media::TrackPtr microphone = screen->stream()->firstOf(MediaKind::Audio);
    screen->devices()->chooseCamera(QStringLiteral("USB Camera"));
    QTRY_COMPARE(deviceOf(screen->stream(), MediaKind::Video), QStringLiteral("USB Camera"));
    QVERIFY(before->stopped());
    // Switching the camera keeps the very same microphone track, still running.
    QCOMPARE(screen->stream()->firstOf(MediaKind::Audio), microphone);
    QVERIFY(!microphone->stopped());
    QCOMPARE(settings().device(DeviceRole::Camera), QStringLiteral("USB Camera"));
    // Only the camera was asked for.
    QCOMPARE(capture->requests.last().audio, false);
    QCOMPARE(capture->requests.last().videoDeviceId, QStringLiteral("USB Camera"));
  }

  // Under the camera's picture: what the camera really sends, which can fall short of what was asked.
  void theCameraFormatIsWhatTheCameraSends_data() {
    QTest::addColumn<media::DeviceVideoFormat>("format");
    QTest::addColumn<QString>("shown");
    QTest::newRow("MJPEG") << media::DeviceVideoFormat{1280, 720, 30, true}
                           << QStringLiteral("1280 × 720, 30 fps, MJPEG");
    // 30000 / 1001 is about 29.97, shown with two decimals. A raw format carries no codec suffix.
    QTest::newRow("raw, a broadcast rate")
        << media::DeviceVideoFormat{640, 480, 30000 / 1001.0, false} << QStringLiteral("640 × 480, 29.97 fps");
    // A default-constructed format is unknown and shows as an empty string.
    QTest::newRow("not known") << media::DeviceVideoFormat{} << QString();
  }
  void theCameraFormatIsWhatTheCameraSends() {
    QFETCH(media::DeviceVideoFormat, format);
    const auto screen = openScreen();
    QVERIFY(screen);
    // The format is set on the live fake track after opening. The controller must read it when
    // asked, not cache it at open time.
    std::dynamic_pointer_cast<FakeTrack>(screen->stream()->firstOf(MediaKind::Video))->format = format;
    QTEST(screen->devices()->cameraFormat(), "shown");
  }

  void aFailedSwitchKeepsTheCameraAndSaysWhy() {
    const auto screen = openScreen();
    QVERIFY(screen);
    const media::TrackPtr before = screen->stream()->firstOf(MediaKind::Video);
    // With the camera blocked, the next camera open fails, and its reason becomes the notice.
    capture->cameraBlocked = true;
    screen->devices()->chooseCamera(QStringLiteral("USB Camera"));
    QTRY_COMPARE(screen->devices()->notice(), QStringLiteral("device blocked"));
    // The old track is still in the stream and not stopped, so a switch must not release the
    // current camera before the new one has opened.
    QCOMPARE(screen->stream()->firstOf(MediaKind::Video), before);
    QVERIFY(!before->stopped());
    // A notice is short-lived.
    QTRY_COMPARE(screen->devices()->notice(), QString());
  }

  // Unplugging the device in use: the default takes over, or with none left the capture goes without it.
  void unpluggingTheCameraInUse_data() {
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("now");
    QTest::addColumn<bool>("camOn");
    QTest::addColumn<QString>("notice");
    QTest::newRow("another is there") << QStringList{"USB Camera"} << "USB Camera" << true
                                      << "Built-in Camera was disconnected. Using USB Camera now.";
    // With no camera left, the stream has no video, the camera turns off, and the notice names no
    // replacement.
    QTest::newRow("none left") << QStringList{} << "none" << false << "Built-in Camera was disconnected.";
  }
  void unpluggingTheCameraInUse() {
    QFETCH(QStringList, left);
    QFETCH(QString, now);
    const auto screen = openScreen();
    QVERIFY(screen);
    const media::TrackPtr before = screen->stream()->firstOf(MediaKind::Video);
    // Replacing the camera list announces a change to the catalog's listeners, which drives the
    // fallback.
    catalog->set(DeviceRole::Camera, left);
    QTRY_COMPARE(deviceOf(screen->stream(), MediaKind::Video), now);
    QTEST(screen->camOn(), "camOn");
    QTEST(screen->devices()->notice(), "notice");
    QVERIFY(before->stopped());
    QCOMPARE(screen->devices()->cameras(), left);
    // Unplugged is not a choice: the remembered camera stays for when it comes back.
    QCOMPARE(settings().device(DeviceRole::Camera), QString());
  }

  void aHeadsetPluggedInIsOfferedAndTakenForBothRoles() {
    const auto screen = openScreen();
    QVERIFY(screen);
    DeviceController* devices = screen->devices();
    // The speaker list is updated without an announcement. When the microphone change is announced
    // next, Headset is already present in both roles.
    catalog->present[DeviceRole::Speaker].append(QStringLiteral("Headset"));
    catalog->set(DeviceRole::Microphone, {"Built-in Microphone", "Headset"});
    QCOMPARE(devices->offer(), QStringLiteral("Headset"));
    QCOMPARE(devices->microphones(), (QStringList{"Built-in Microphone", "Headset"}));
    // Accepting takes the offered device for the microphone and the speaker and remembers both,
    // unlike the unplug fallback.
    devices->acceptOffer();
    QCOMPARE(devices->offer(), QString());
    QTRY_COMPARE(deviceOf(screen->stream(), MediaKind::Audio), QStringLiteral("Headset"));
    QCOMPARE(catalog->speaker, QStringLiteral("Headset"));
    QCOMPARE(devices->speaker(), QStringLiteral("Headset"));
    QCOMPARE(settings().device(DeviceRole::Speaker), QStringLiteral("Headset"));
    QCOMPARE(settings().device(DeviceRole::Microphone), QStringLiteral("Headset"));
    // Unplugged again: back to the defaults, and said so.
    catalog->present[DeviceRole::Speaker] = {"Built-in Speakers"};
    catalog->set(DeviceRole::Microphone, {"Built-in Microphone"});
    QTRY_COMPARE(deviceOf(screen->stream(), MediaKind::Audio), QStringLiteral("Built-in Microphone"));
    // After the headset goes, the catalog's speaker is empty again, meaning the system default.
    QCOMPARE(catalog->speaker, QString());
    QCOMPARE(devices->speaker(), QString());
  }

  void anOfferGoesWithItsDevice() {
    const auto screen = openScreen();
    QVERIFY(screen);
    // A device that appears while the screen is open is offered.
    catalog->set(DeviceRole::Camera, {"Built-in Camera", "USB Camera", "Document Camera"});
    QCOMPARE(screen->devices()->offer(), QStringLiteral("Document Camera"));
    // When that device disappears, the offer is withdrawn rather than left pointing at a missing
    // device.
    catalog->set(DeviceRole::Camera, {"Built-in Camera", "USB Camera"});
    QCOMPARE(screen->devices()->offer(), QString());
  }

  void theSpeakerTestPlaysOnTheCatalog() {
    const auto screen = openScreen();
    QVERIFY(screen);
    screen->devices()->testSpeaker();
    // The test sound is played through the catalog exactly once.
    QCOMPARE(catalog->played, std::vector{media::Sound::Test});
  }
};

// Registering the type lets QTest::addColumn and QFETCH carry it as a data column.
Q_DECLARE_METATYPE(zelvaro::media::DeviceVideoFormat)

QTEST_GUILESS_MAIN(TestDeviceController)
#include "tst_device_controller.moc"
