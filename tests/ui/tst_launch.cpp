// The home screen's look-ups: the program's arguments as it acts on them (one look-up of the meeting they name, on the
// user's own server, or the reason they name none; once per start), and one look-up at a time.
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app_settings.h"
#include "fake_meeting_service.h"
#include "home_controller.h"
#include "launch_request.h"
#include "preference_store.h"
#include "screen_timings.h"
#include "test_support.h"

using namespace zelvaro;
using namespace zelvaro::test;

class TestLaunch : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  std::unique_ptr<PreferenceStore> store;
  std::unique_ptr<FakeMeetingService> service;

 private Q_SLOTS:
  void init() {
    setScreenTimings(fastTimings());
    service = std::make_unique<FakeMeetingService>();
    service->handler = [](const RecordedRequest& request) {
      const QJsonObject meeting{{QStringLiteral("id"), request.path.section(QLatin1Char('/'), -1)},
                                {QStringLiteral("title"), QStringLiteral("Retro")},
                                {QStringLiteral("hasPasscode"), false}};
      return CannedReply{200, QJsonDocument(meeting).toJson()};
    };
    store.reset();
    store = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("settings.json")));
    Settings settings(*store);
    settings.setServer(service->address());
    AppSettings::install(settings);
  }

  void argumentsOpenOneMeetingOrSayWhyNot_data() {
    const QString notALink = QStringLiteral("Zelvaro was opened with something that is not a meeting code or link.");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("error");
    QTest::newRow("none") << QStringList() << QString() << QString();
    QTest::newRow("empty") << QStringList({""}) << QString() << QString();
    QTest::newRow("code") << QStringList({"KPD wxra mzt"}) << "kpd-wxra-mzt" << QString();
    QTest::newRow("invite link") << QStringList({"https://meet.example.org/m/kpd-wxra-mzt"}) << "kpd-wxra-mzt"
                                 << QString();
    QTest::newRow("scheme link") << QStringList({"zelvaro:kpd-wxra-mzt"}) << "kpd-wxra-mzt" << QString();
    // The look-up still goes to the user's server (the fake service), never to one the link names.
    QTest::newRow("scheme link naming a server")
        << QStringList({"zelvaro://kpd-wxra-mzt?server=https://elsewhere.example"}) << "kpd-wxra-mzt" << QString();
    QTest::newRow("garbage") << QStringList({"--help"}) << QString() << notALink;
    QTest::newRow("overlong") << QStringList({"zelvaro:kpd-wxra-mzt?" + QString(3000, QLatin1Char('x'))}) << QString()
                              << notALink;
    QTest::newRow("two meetings") << QStringList({"kpd-wxra-mzt", "abc-defg-hij"}) << QString()
                                  << "Zelvaro opens one meeting at a time. Start it with one code or link.";
  }
  void argumentsOpenOneMeetingOrSayWhyNot() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, code);
    QFETCH(QString, error);
    setLaunchRequest(launchRequestFrom(arguments));
    HomeController controller;
    QSignalSpy found(&controller, &HomeController::meetingFound);
    QCOMPARE(controller.joinLaunched(), code);
    QCOMPARE(controller.error(), error);
    if (!code.isEmpty()) {
      QTRY_COMPARE(found.size(), 1);
      QCOMPARE(found.first().first().value<MeetingInfo>().id, code);
    }
    QCOMPARE(controller.busy(), !code.isEmpty());  // until the pre-join page closes
    // Taken once: a later home screen (back from a meeting) opens nothing.
    controller.pageFinished();
    QCOMPARE(controller.joinLaunched(), QString());
    QVERIFY(!controller.busy());
    QCOMPARE(service->requests.size(), code.isEmpty() ? 0 : 1);
    if (!code.isEmpty())
      QCOMPARE(service->requests.first().path, "/api/meetings/" + code);
  }

  // A later start hands its link over while the home screen shows: the screen is told, and acts on it as on its own.
  void aHandedOverLinkReachesTheShownHomeScreen() {
    HomeController controller;
    QCOMPARE(controller.joinLaunched(), QString());
    QSignalSpy launched(&controller, &HomeController::launched);
    QSignalSpy found(&controller, &HomeController::meetingFound);
    setLaunchRequest(launchRequestFrom({QStringLiteral("zelvaro:kpd-wxra-mzt")}));
    QCOMPARE(launched.size(), 1);
    QCOMPARE(controller.joinLaunched(), QStringLiteral("kpd-wxra-mzt"));
    QTRY_COMPARE(found.size(), 1);
  }

  // Enter pressed again, or Join clicked twice, while the look-up runs and then while its page shows: one request, one
  // page (each page opens the camera and the microphone).
  void oneLookUpAtATime() {
    HomeController controller;
    QSignalSpy found(&controller, &HomeController::meetingFound);
    controller.join(QStringLiteral("kpd-wxra-mzt"));
    controller.join(QStringLiteral("kpd-wxra-mzt"));
    controller.open(QStringLiteral("abc-defg-hij"));
    QTRY_COMPARE(found.size(), 1);
    controller.join(QStringLiteral("kpd-wxra-mzt"));
    QTest::qWait(50);
    QCOMPARE(found.size(), 1);
    QCOMPARE(service->requests.size(), 1);
    // Once the page has closed, the next one goes through.
    controller.pageFinished();
    controller.join(QStringLiteral("abc-defg-hij"));
    QTRY_COMPARE(found.size(), 2);
    QCOMPARE(found.last().first().value<MeetingInfo>().id, QStringLiteral("abc-defg-hij"));
  }
};

QTEST_MAIN(TestLaunch)
#include "tst_launch.moc"
