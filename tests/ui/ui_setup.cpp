/*
 * Backs the QML UI tests with one harness: a fake meeting service whose handler answers from rules
 * the tests add, the requests it recorded, a settings store rebuilt in a fresh temporary
 * directory, and fake capture devices. resetSettings clears rules and recorded requests and points
 * the new store at the fake service. UiSetup creates the harness once and hands it to each QML
 * engine.
 */
#include "ui_setup.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickStyle>

#include "app_settings.h"
#include "meeting.h"
#include "screen_services.h"
#include "screen_timings.h"
#include "settings.h"
#include "test_support.h"

namespace zelvaro::test {

UiHarness::UiHarness() {
  setScreenTimings(fastTimings());
  // The first rule that matches wins, and reply prepends, so the newest rule for a method and
  // prefix overrides older ones.
  service_.handler = [this](const RecordedRequest& request) {
    for (const Rule& rule : rules_)
      if (rule.method == request.method && request.path.startsWith(rule.pathPrefix))
        return rule.reply;
    // Requests that no rule matches get 404 with an empty JSON object.
    return CannedReply{404, "{}"};
  };
  resetSettings();
}

QString UiHarness::shotsDir() const {
  return qEnvironmentVariable("ZELVARO_SHOTS", QStringLiteral("screenshots"));
}

void UiHarness::reply(const QString& method, const QString& pathPrefix, int status, const QString& body) {
  rules_.prepend({method.toUtf8(), pathPrefix, CannedReply{status, body.toUtf8()}});
}

// An out-of-range index yields a default request, so the result is an empty string.
QString UiHarness::requestBody(int index) const {
  return QString::fromUtf8(service_.requests.value(index).body);
}

QString UiHarness::requestPath(int index) const {
  return service_.requests.value(index).path;
}

void UiHarness::resetSettings() {
  rules_.clear();
  service_.requests.clear();
  // Each reset makes a new directory, so no values from the previous test case carry over.
  dir_ = std::make_unique<QTemporaryDir>();
  auto store = std::make_unique<PreferenceStore>(dir_->filePath(QStringLiteral("settings.json")));
  Settings settings(*store);
  settings.setServer(service_.address());
  AppSettings::install(settings);
  store_ = std::move(store);
}

QString UiHarness::storedHostKey(const QString& meetingId) const {
  const Settings settings(*store_);
  return settings.hostKey(settings.server(), meetingId).value_or(QString());
}

void UiHarness::setHostKey(const QString& meetingId, const QString& hostKey) {
  Settings settings(*store_);
  settings.setHostKey(settings.server(), meetingId, hostKey);
}

QString UiHarness::storedServer() const {
  return Settings(*store_).server();
}

QString UiHarness::clipboardText() const {
  return QGuiApplication::clipboard()->text();
}

void UiHarness::useFakeDevices(bool camera, bool microphone) {
  capture_ = std::make_shared<FakeCapture>();
  capture_->camera = camera;
  capture_->microphone = microphone;
  ScreenServices::current().capture = capture_;
  ScreenServices::current().makeMeeting = [](Meeting::PassFetcher fetch, media::StreamPtr stream, bool mic, bool cam) {
    return std::make_unique<Meeting>(std::move(fetch), std::move(stream), mic, cam, nullptr, fastTimings());
  };
}

bool UiHarness::captureStopped() const {
  // Returns true when no stream was opened; capture_ is set only by useFakeDevices, which must run
  // first.
  for (const auto& stream : capture_->opened)
    for (const media::TrackPtr& track : stream->tracks())
      if (!track->stopped())
        return false;
  return true;
}

void UiSetup::qmlEngineAvailable(QQmlEngine* engine) {
  // Later engines reuse the same harness instead of creating another.
  if (!harness_)
    harness_ = std::make_unique<UiHarness>();
  engine->rootContext()->setContextProperty(QStringLiteral("harness"), harness_.get());
}

}  // namespace zelvaro::test
