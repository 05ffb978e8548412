#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <map>

#include "device_catalog.h"
#include "media.h"
#include "stream_ref.h"

namespace zelvaro {

// The capture constraints that open the remembered camera and microphone where they are present, the system's
// default otherwise.
media::CaptureConstraints rememberedDevices(bool audio, bool video);

// The device choices of a screen's settings sheet (pre-join and room): the cameras, microphones and speakers present,
// the ones in use, the microphone's level while metered, and what a change of devices means for the user: the device
// in use went away (the default takes over, with a notice) or a new one came (offered). A choice is remembered.
class DeviceController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the screen's controller")
  Q_PROPERTY(QStringList cameras READ cameras NOTIFY changed)
  Q_PROPERTY(QStringList microphones READ microphones NOTIFY changed)
  Q_PROPERTY(QStringList speakers READ speakers NOTIFY changed)
  Q_PROPERTY(QString camera READ camera NOTIFY changed)
  Q_PROPERTY(QString microphone READ microphone NOTIFY changed)
  Q_PROPERTY(QString speaker READ speaker NOTIFY changed)
  Q_PROPERTY(bool switching READ switching NOTIFY changed)
  Q_PROPERTY(QString offer READ offer NOTIFY changed)
  Q_PROPERTY(QString notice READ notice NOTIFY changed)
  Q_PROPERTY(double micLevel READ micLevel NOTIFY levelChanged)
  Q_PROPERTY(zelvaro::StreamRef preview READ preview NOTIFY changed)
  Q_PROPERTY(QString cameraFormat READ cameraFormat NOTIFY changed)

 public:
  // What the screen lets the controller change: its own capture now, and how a new one takes its place.
  struct Host {
    std::function<media::StreamPtr()> stream;
    std::function<QCoro::Task<>(media::StreamPtr)> use;
  };

  explicit DeviceController(Host host, QObject* parent = nullptr);

  QStringList cameras() const { return lists_.at(media::DeviceRole::Camera); }
  QStringList microphones() const { return lists_.at(media::DeviceRole::Microphone); }
  QStringList speakers() const { return lists_.at(media::DeviceRole::Speaker); }
  // The ids in use; empty when there is none (or, for the speaker, the system's default).
  QString camera() const { return inUse(media::MediaKind::Video); }
  QString microphone() const { return inUse(media::MediaKind::Audio); }
  QString speaker() const { return speaker_; }
  bool switching() const { return switching_; }
  // A device that came while the screen showed, to be taken with acceptOffer(); empty when none is offered.
  QString offer() const { return offer_; }
  // Cleared after a few seconds.
  QString notice() const { return notice_; }
  double micLevel() const;
  // The own capture, whose camera the sheet shows.
  StreamRef preview() const { return {host_.stream()}; }
  // What the camera in use really sends ("1280 × 720, 30 fps, MJPEG"); empty when unknown.
  QString cameraFormat() const;
  // How long a notice stays (tests shorten it).
  void setNoticeLifetime(std::chrono::milliseconds lifetime) { noticeTimer_.setInterval(lifetime); }

  Q_INVOKABLE void chooseCamera(const QString& id);
  Q_INVOKABLE void chooseMicrophone(const QString& id);
  Q_INVOKABLE void chooseSpeaker(const QString& id);
  Q_INVOKABLE void testSpeaker();
  // Uses the offered device in every role it has (a headset: microphone and speakers).
  Q_INVOKABLE void acceptOffer();
  Q_INVOKABLE void dismissOffer();
  Q_INVOKABLE void dismissNotice();
  // The level meter moves only while someone looks at it.
  Q_INVOKABLE void setMetering(bool on);

  // Opens `id` (empty: the default) for `kind` and makes it the screen's capture; on failure says why and keeps the
  // old.
  QCoro::Task<> switchTo(media::MediaKind kind, QString id, bool remember);

 Q_SIGNALS:
  void changed();
  void levelChanged();

 private:
  QString inUse(media::MediaKind kind) const;
  void readLists();
  void onDevicesChanged();
  void runSwitch(media::MediaKind kind, const QString& id, bool remember);
  void tell(const QString& notice);

  Host host_;
  media::DeviceCatalog::Subscription subscription_;
  std::map<media::DeviceRole, QStringList> lists_;
  QString speaker_;
  bool switching_ = false;
  QString offer_;
  QString notice_;
  QTimer meter_;
  QTimer noticeTimer_;
};

}  // namespace zelvaro
