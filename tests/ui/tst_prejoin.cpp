/*
 * Exercises the pre-join screen's controller against a fake capture and a fake meeting service. It
 * covers which devices are requested and what the screen says when some are missing or blocked,
 * and how the toggles and the trimmed name reach the Meeting it makes. It also covers one join at
 * a time, passcode and host-key handling, and when the captured stream is stopped. Each test
 * builds a controller with screen(), opens the preview with open(), and usually joins with
 * joinAndTakeMeeting(), which takes ownership of the Meeting carried by the joined signal. init()
 * installs fresh settings pointing at the fake service and replaces the ScreenServices factory so
 * the test can record what the screen handed over.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app_settings.h"
#include "fake_capture.h"
#include "fake_meeting_service.h"
#include "meeting.h"
#include "preference_store.h"
#include "prejoin_controller.h"
#include "screen_services.h"
#include "screen_timings.h"
#include "test_support.h"

using namespace zelvaro;
using namespace zelvaro::test;

namespace {

// Used by the both-blocked row; unlike the other notices it has no "You can still join" tail.
const QString blockedNotice =
    QStringLiteral("Camera and microphone are blocked. Allow them in settings to be seen and heard.");

// What the screen handed to the Meeting it made.
struct HandOver {
  // Null when nothing was captured, as the devices test checks against an empty captured string.
  media::StreamPtr stream;
  bool micOn = false;
  bool camOn = false;
  // Kept so a test can fetch another pass later and compare that request with the admission check.
  Meeting::PassFetcher fetchPass;
};

// A stream with no tracks counts as stopped; the stream is dereferenced, so callers pass one taken
// from capture->opened.
bool allStopped(const media::StreamPtr& stream) {
  for (const media::TrackPtr& track : stream->tracks())
    if (!track->stopped())
      return false;
  return true;
}

}  // namespace

class TestPreJoin : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<PreferenceStore> store;
  std::unique_ptr<FakeMeetingService> service;
  // Also installed in ScreenServices, so the requests the screen makes and the streams it opens
  // are visible to the test.
  std::shared_ptr<FakeCapture> capture;
  // Set only by the makeMeeting factory from init; it stays empty when the screen never made a
  // Meeting, which refusedJoinKeepsThePreview relies on.
  std::optional<HandOver> handOver;

  // Every screen shows the same meeting id; hasPasscode asks for a passcode unless a stored host
  // key for this server makes the user a host.
  std::unique_ptr<PreJoinController> screen(bool hasPasscode = false) {
    auto controller = std::make_unique<PreJoinController>();
    MeetingInfo info;
    info.id = QStringLiteral("kpd-wxra-mzt");
    info.title = QStringLiteral("Retro");
    info.hasPasscode = hasPasscode;
    controller->setInfo(info);
    return controller;
  }

  // Opens the preview and waits until it has settled.
  void open(PreJoinController& controller) {
    // The spy exists before openMedia, so a change emitted during the call is not missed; the
    // first change is taken as the preview having settled.
    QSignalSpy changed(&controller, &PreJoinController::changed);
    controller.openMedia();
    QTRY_VERIFY(!changed.isEmpty());
  }

  // Returns null when no joined signal arrives within two seconds; otherwise the Meeting the
  // signal carries is owned by the returned pointer.
  std::unique_ptr<Meeting> joinAndTakeMeeting(PreJoinController& controller) {
    QSignalSpy joined(&controller, &PreJoinController::joined);
    controller.join();
    if (!joined.wait(2000))
      return nullptr;
    return std::unique_ptr<Meeting>(joined.first().first().value<Meeting*>());
  }

 private Q_SLOTS:
  void init() {
    setScreenTimings(fastTimings());
    store.reset();  // flushes into the old folder before that folder goes
    // A new directory per test keeps the settings written by one test out of the next.
    dir = std::make_unique<QTemporaryDir>();
    auto fresh = std::make_unique<PreferenceStore>(dir->filePath(QStringLiteral("settings.json")));
    service = std::make_unique<FakeMeetingService>();
    // Every request gets the same pass, so tests tell requests apart by their count and body.
    service->handler = [](const RecordedRequest&) {
      return CannedReply{200, "{\"token\":\"t\",\"mediaUrl\":\"ws://127.0.0.1:9\",\"meetingTitle\":\"Retro\"}"};
    };
    Settings settings(*fresh);
    settings.setServer(service->address());
    AppSettings::install(settings);
    store = std::move(fresh);
    capture = std::make_shared<FakeCapture>();
    handOver.reset();
    ScreenServices::current().capture = capture;
    // Records the arguments and still builds a real Meeting from them, so tests can inspect both
    // the handover and the Meeting's status.
    ScreenServices::current().makeMeeting = [this](Meeting::PassFetcher fetch, media::StreamPtr stream, bool mic,
                                                   bool cam) {
      handOver = HandOver{stream, mic, cam, fetch};
      return std::make_unique<Meeting>(fetch, stream, mic, cam, nullptr, fastTimings());
    };
  }

  // Each device is "yes", "none" or "blocked"; requests and captures are written "av" (both), "a" or "v".
  void devicesDecideRequestsTogglesAndNotice_data() {
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("microphone");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("captured");
    QTest::addColumn<QString>("notice");
    const QString withAudio = QStringLiteral(" You can still join with audio.");
    const QString withVideo = QStringLiteral(" You can still join with video.");
    const QString withNeither = QStringLiteral(" You can still join to see and hear the others.");
    QTest::newRow("both") << "yes"
                          << "yes" << QStringList{"av"} << "av" << QString();
    // Traced: the combined request fails, the audio-only retry fails too, then video alone
    // succeeds, giving three requests and a video-only capture.
    QTest::newRow("camera only") << "yes"
                                 << "none" << QStringList{"av", "a", "v"} << "v"
                                 << "No microphone found." + withVideo;
    // The audio-only retry succeeds, so video is never requested alone and only two requests are
    // made.
    QTest::newRow("microphone only") << "none"
                                     << "yes" << QStringList{"av", "a"} << "a"
                                     << "No camera found." + withAudio;
    QTest::newRow("none") << "none"
                          << "none" << QStringList{"av", "a", "v"} << ""
                          << "No camera or microphone found." + withNeither;
    QTest::newRow("camera blocked") << "blocked"
                                    << "yes" << QStringList{"av", "a"} << "a"
                                    << "Camera is blocked or in use by another program." + withAudio;
    QTest::newRow("microphone blocked") << "yes"
                                        << "blocked" << QStringList{"av", "a", "v"} << "v"
                                        << "Microphone is blocked or in use by another program." + withVideo;
    QTest::newRow("both blocked") << "blocked"
                                  << "blocked" << QStringList{"av", "a", "v"} << "" << blockedNotice;
    // Both failures are named in one notice, followed by the see-and-hear tail because nothing was
    // captured.
    QTest::newRow("camera blocked, no microphone")
        << "blocked"
        << "none" << QStringList{"av", "a", "v"} << ""
        << "Camera is blocked or in use by another program. No microphone found." + withNeither;
  }
  void devicesDecideRequestsTogglesAndNotice() {
    QFETCH(QString, camera);
    QFETCH(QString, microphone);
    QFETCH(QStringList, requests);
    QFETCH(QString, captured);
    QFETCH(QString, notice);
    // A blocked device exists but refuses, so blocked sets both the presence flag and the blocked
    // flag.
    capture->camera = camera != "none";
    capture->cameraBlocked = camera == "blocked";
    capture->microphone = microphone != "none";
    capture->microphoneBlocked = microphone == "blocked";
    // The expected capture string decides both what the stream carries and which toggles start on.
    const bool hasAudio = captured.contains(u'a');
    const bool hasVideo = captured.contains(u'v');
    auto controller = screen();
    QVERIFY(!controller->hasAudio());  // no stream while opening
    QVERIFY(controller->camProblem().isEmpty());
    open(*controller);
    // Rebuilds the capture requests in the data rows' av/a/v notation, in the order they were
    // made.
    QStringList asked;
    for (const media::CaptureConstraints& request : capture->requests)
      asked.append(QString(request.audio ? "a" : "") + (request.video ? "v" : ""));
    QCOMPARE(asked, requests);
    QCOMPARE(controller->notice(), notice);
    QCOMPARE(controller->hasAudio(), hasAudio);
    QCOMPARE(controller->hasVideo(), hasVideo);
    QCOMPARE(controller->micOn(), hasAudio);
    QCOMPARE(controller->camOn(), hasVideo);
    // The disabled toggle of a device that failed says why.
    QCOMPARE(controller->micProblem().isEmpty(), hasAudio);
    QCOMPARE(controller->camProblem().isEmpty(), hasVideo);
    // The toggle's reason is the notice sentence without its full stop.
    if (!hasVideo)
      QCOMPARE(controller->camProblem(),
               camera == "none" ? "No camera found" : "Camera is blocked or in use by another program");
    controller->setName(QStringLiteral("Ada"));
    std::unique_ptr<Meeting> meeting = joinAndTakeMeeting(*controller);
    QVERIFY(meeting);
    QVERIFY(handOver);
    QCOMPARE(handOver->micOn, hasAudio);
    QCOMPARE(handOver->camOn, hasVideo);
    // With nothing captured the screen still joins, handing over no stream.
    QCOMPARE(handOver->stream != nullptr, !captured.isEmpty());
    QCOMPARE(meeting->status(), Meeting::Status::Connecting);  // made, not started
  }

  // Switching the camera off only disables its track, and both toggles off are what the Meeting
  // receives.
  void togglesReachTheMeetingAndTheTracks() {
    auto controller = screen();
    open(*controller);
    controller->toggleCam();
    QVERIFY(!controller->showsVideo());
    // The preview's stream is the first one the fake capture opened.
    const media::TrackPtr video = capture->opened.front()->firstOf(media::MediaKind::Video);
    QVERIFY(!video->enabled());
    QVERIFY(!video->stopped());  // the camera stays open
    controller->toggleMic();
    controller->setName(QStringLiteral("Ada"));
    std::unique_ptr<Meeting> meeting = joinAndTakeMeeting(*controller);
    QVERIFY(meeting);
    QVERIFY(!handOver->micOn);
    QVERIFY(!handOver->camOn);
    // Joining does not re-enable the track that was switched off.
    QVERIFY(!video->enabled());
  }

  // The second row's expected initial is more than one QChar long, so initial() must keep that
  // whole leading sequence.
  void namesAreTrimmedEverywhere_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("initial");
    QTest::newRow("spaces around") << "  ada lovelace "
                                   << "A";
    QTest::newRow("emoji first") << QString::fromUtf8("\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD wave")
                                 << QString::fromUtf8("\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD");
  }
  void namesAreTrimmedEverywhere() {
    QFETCH(QString, typed);
    QFETCH(QString, initial);
    auto controller = screen();
    open(*controller);
    controller->setName(typed);
    QCOMPARE(controller->initial(), initial);
    QVERIFY(joinAndTakeMeeting(*controller));
    const QString trimmed = typed.trimmed();
    QCOMPARE(AppSettings::instance()->name(), trimmed);
    // Serialises the trimmed name as a one-element compact JSON array and drops the brackets, so
    // "Ada" becomes "Ada" with its quotes, escaped as JSON would; the body must contain "name":
    // followed by that.
    QVERIFY(service->requests.first().body.contains(
        QByteArray("\"name\":") + QJsonDocument(QJsonArray{trimmed}).toJson(QJsonDocument::Compact).mid(1).chopped(1)));
  }

  // Join pressed again while the first one runs, or after it handed its meeting over, starts nothing.
  void oneJoinAtATime() {
    auto controller = screen();
    open(*controller);
    controller->setName(QStringLiteral("Ada"));
    QSignalSpy joined(controller.get(), &PreJoinController::joined);
    controller->join();
    // This second join arrives while the first is still running.
    controller->join();
    QVERIFY(joined.wait(2000));
    // A third join after the handover must also start nothing; the wait gives a stray request time
    // to appear.
    controller->join();
    QTest::qWait(50);
    QCOMPARE(joined.size(), 1);
    QCOMPARE(service->requests.size(), 1);
    // Without joinAndTakeMeeting, the test deletes the Meeting the signal carried.
    delete joined.first().first().value<Meeting*>();
  }

  void emptyNameIsRefusedWithoutARequest() {
    auto controller = screen();
    // A name of only spaces trims to empty, which shows as a question-mark initial and is refused
    // before any request.
    controller->setName(QStringLiteral("   "));
    QCOMPARE(controller->initial(), QStringLiteral("?"));
    controller->join();
    QCOMPARE(controller->error(), QStringLiteral("Enter your name."));
    QVERIFY(!controller->joining());
    // Gives a stray request time to reach the fake service before counting.
    QTest::qWait(20);
    QCOMPARE(service->requests.size(), 0);
  }

  void refusedJoinKeepsThePreview() {
    // Every request is answered 403, and the screen shows that as a wrong passcode.
    service->handler = [](const RecordedRequest&) { return CannedReply{403, "{}"}; };
    auto controller = screen(true);
    open(*controller);
    QVERIFY(controller->asksPasscode());
    controller->setName(QStringLiteral("Ada"));
    controller->setPasscode(QStringLiteral("nope"));
    QSignalSpy changed(controller.get(), &PreJoinController::changed);
    controller->join();
    QVERIFY(controller->joining());
    QTRY_COMPARE(controller->error(), QStringLiteral("Wrong passcode."));
    QVERIFY(!controller->joining());
    // No Meeting is made, and the preview's tracks keep running so the user can try again.
    QVERIFY(!handOver);
    QVERIFY(!allStopped(capture->opened.front()));
    QVERIFY(service->requests.first().body.contains("\"passcode\":\"nope\""));
  }

  // A stored key makes a host who is never asked for the passcode, and goes to no other service than its own: not
  // with the admission check, nor with the Meeting's own passes.
  void hostJoinsWithTheKeyOfThisServerOnly_data() {
    QTest::addColumn<QString>("keyServer");  // appended to the fake service's address, or a whole other address
    QTest::addColumn<bool>("host");
    QTest::newRow("this server") << QString() << true;
    QTest::newRow("this server with a trailing slash") << QStringLiteral("/") << true;
    QTest::newRow("another server") << QStringLiteral("http://127.0.0.1:9") << false;
  }
  void hostJoinsWithTheKeyOfThisServerOnly() {
    QFETCH(QString, keyServer);
    QFETCH(bool, host);
    // Values starting with http are used whole; others are appended to the fake's address, so "/"
    // gives that address with a trailing slash, which must still match.
    const QString server = keyServer.startsWith(QLatin1StringView("http")) ? keyServer : service->address() + keyServer;
    AppSettings::instance()->settings().setHostKey(server, QStringLiteral("kpd-wxra-mzt"), QStringLiteral("hk"));
    auto controller = screen(true);
    // Host status is already decided by setInfo inside screen(), before the preview opens.
    QCOMPARE(controller->isHost(), host);
    QCOMPARE(controller->asksPasscode(), !host);
    open(*controller);
    controller->setName(QStringLiteral("Ada"));
    QVERIFY(joinAndTakeMeeting(*controller));
    // No passcode was typed, so both bodies send null; only a host sends the key.
    const QByteArray body = host ? QByteArray(R"({"name":"Ada","passcode":null,"hostKey":"hk"})")
                                 : QByteArray(R"({"name":"Ada","passcode":null,"hostKey":null})");
    QCOMPARE(service->requests.first().body, body);
    // run waits for the Meeting's own pass fetch, whose request must carry the same body as the
    // admission check.
    run(handOver->fetchPass());
    QCOMPARE(service->requests.size(), 2);
    QCOMPARE(service->requests[1].body, body);
  }

  void eachConnectionFetchesAFreshPass() {
    auto controller = screen();
    open(*controller);
    controller->setName(QStringLiteral("Ada"));
    QVERIFY(joinAndTakeMeeting(*controller));
    QCOMPARE(service->requests.size(), 1);
    // The token comes from the canned reply installed in init.
    const JoinPass pass = run(handOver->fetchPass());
    QCOMPARE(pass.token, QStringLiteral("t"));
    QCOMPARE(service->requests.size(), 2);  // the admission check and the Meeting's own connection
    // The same body means the pass is requested with the same name and credentials.
    QCOMPARE(service->requests[1].body, service->requests[0].body);
  }

  // A screen closed without joining stops every track it opened; one that handed its stream to a
  // Meeting leaves those tracks running.
  void closingStopsTheCaptureUnlessHandedOver() {
    auto left = screen();
    open(*left);
    const media::StreamPtr leftStream = capture->opened.back();
    left.reset();
    QVERIFY(allStopped(leftStream));

    auto joined = screen();
    open(*joined);
    joined->setName(QStringLiteral("Ada"));
    std::unique_ptr<Meeting> meeting = joinAndTakeMeeting(*joined);
    const media::StreamPtr joinedStream = capture->opened.back();
    joined.reset();
    QVERIFY(!allStopped(joinedStream));
  }

  // The gate holds the capture back, so the controller is destroyed while the capture is still
  // pending.
  void captureArrivingAfterCloseIsStopped() {
    capture->gate = OneShot<bool>::create();
    auto controller = screen();
    controller->openMedia();
    controller.reset();
    // Released only after the controller is gone, the capture yields one stream, which must then
    // be stopped.
    capture->gate->fulfil(true);
    QTRY_COMPARE(capture->opened.size(), std::size_t(1));
    QTRY_VERIFY(allStopped(capture->opened.front()));
  }

  // The admission request goes out while the capture is held back, but joined waits for the
  // preview, so the Meeting receives a stream.
  void joinWaitsForThePreview() {
    capture->gate = OneShot<bool>::create();
    auto controller = screen();
    controller->openMedia();
    controller->setName(QStringLiteral("Ada"));
    QSignalSpy joined(controller.get(), &PreJoinController::joined);
    controller->join();
    QTRY_COMPARE(service->requests.size(), 1);  // admission runs while the preview opens
    QTest::qWait(50);
    QCOMPARE(joined.size(), 0);
    capture->gate->fulfil(true);
    QTRY_COMPARE(joined.size(), 1);
    delete joined.first().first().value<Meeting*>();
    QVERIFY(handOver->stream);
  }
};

QTEST_MAIN(TestPreJoin)
#include "tst_prejoin.moc"
