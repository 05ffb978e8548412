#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <memory>

#include "fake_capture.h"
#include "fake_meeting_service.h"
#include "preference_store.h"
#include "raw_http_server.h"

namespace zelvaro::test {

// What a QML test drives beside the screens: the fake meeting service's replies, the requests it saw, a server that
// never answers, and the settings the screens use (in a fresh temporary store for every test case).
class UiHarness : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString serviceAddress READ serviceAddress CONSTANT)
  Q_PROPERTY(QString silentAddress READ silentAddress CONSTANT)
  Q_PROPERTY(int requestCount READ requestCount)
  Q_PROPERTY(QString shotsDir READ shotsDir CONSTANT)

 public:
  UiHarness();

  QString serviceAddress() const { return service_.address(); }
  QString silentAddress() const { return silent_.address(); }  // accepts requests and never answers
  int requestCount() const { return int(service_.requests.size()); }
  QString shotsDir() const;  // where the screenshot tour writes its pictures (ZELVARO_SHOTS)

  // Answers every request whose path starts with `pathPrefix` and whose method is `method`.
  Q_INVOKABLE void reply(const QString& method, const QString& pathPrefix, int status, const QString& body);
  Q_INVOKABLE QString requestBody(int index) const;
  Q_INVOKABLE QString requestPath(int index) const;
  // Starts every test case from an empty store whose server is the fake service.
  Q_INVOKABLE void resetSettings();
  // The host key of a meeting on the stored server.
  Q_INVOKABLE QString storedHostKey(const QString& meetingId) const;
  Q_INVOKABLE void setHostKey(const QString& meetingId, const QString& hostKey);
  Q_INVOKABLE QString storedServer() const;
  Q_INVOKABLE QString clipboardText() const;
  // Fake camera and microphone for the preview; joins make Meetings that are never started.
  Q_INVOKABLE void useFakeDevices(bool camera, bool microphone);
  // Whether every track the fake devices opened has been stopped.
  Q_INVOKABLE bool captureStopped() const;

 private:
  struct Rule {
    QByteArray method;
    QString pathPrefix;
    CannedReply reply;
  };

  FakeMeetingService service_;
  RawHttpServer silent_;
  QList<Rule> rules_;
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<PreferenceStore> store_;
  std::shared_ptr<FakeCapture> capture_;
};

// Quick Test set-up: exposes the harness to every test file as `harness`.
class UiSetup : public QObject {
  Q_OBJECT

 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine);

 private:
  std::unique_ptr<UiHarness> harness_;  // made once the application exists: its servers need the event loop
};

}  // namespace zelvaro::test
