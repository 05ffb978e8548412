#include "ui_setup.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickStyle>

#include "app_settings.h"
#include "screen_timings.h"
#include "settings.h"
#include "test_support.h"

namespace zelvaro::test {

UiHarness::UiHarness() {
  setScreenTimings(fastTimings());
  service_.handler = [this](const RecordedRequest& request) {
    for (const Rule& rule : rules_)
      if (rule.method == request.method && request.path.startsWith(rule.pathPrefix))
        return rule.reply;
    return CannedReply{404, "{}"};
  };
  resetSettings();
}

void UiHarness::reply(const QString& method, const QString& pathPrefix, int status, const QString& body) {
  rules_.prepend({method.toUtf8(), pathPrefix, CannedReply{status, body.toUtf8()}});
}

QString UiHarness::requestBody(int index) const {
  return QString::fromUtf8(service_.requests.value(index).body);
}

QString UiHarness::requestPath(int index) const {
  return service_.requests.value(index).path;
}

void UiHarness::resetSettings() {
  rules_.clear();
  service_.requests.clear();
  dir_ = std::make_unique<QTemporaryDir>();
  auto store = std::make_unique<PreferenceStore>(dir_->filePath(QStringLiteral("settings.json")));
  Settings settings(*store);
  settings.setServer(service_.address());
  AppSettings::install(settings);
  store_ = std::move(store);
}

QString UiHarness::storedHostKey(const QString& meetingId) const {
  return Settings(*store_).hostKey(meetingId).value_or(QString());
}

QString UiHarness::storedServer() const {
  return Settings(*store_).server();
}

QString UiHarness::clipboardText() const {
  return QGuiApplication::clipboard()->text();
}

void UiSetup::qmlEngineAvailable(QQmlEngine* engine) {
  if (!harness_)
    harness_ = std::make_unique<UiHarness>();
  engine->rootContext()->setContextProperty(QStringLiteral("harness"), harness_.get());
}

}  // namespace zelvaro::test
