#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

#include "api_types.h"
#include "device_controller.h"
#include "device_notice.h"
#include "media.h"
#include "meeting.h"
#include "one_shot.h"
#include "stream_ref.h"

namespace zelvaro {

// State and operations of the pre-join screen: the preview capture with its fallbacks, the two device toggles, the
// name and passcode, the admission check and the hand-over of the capture to a new Meeting. Until the hand-over the
// controller owns the capture and stops it when it goes.
class PreJoinController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(zelvaro::MeetingInfo info READ info WRITE setInfo NOTIFY changed)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
  Q_PROPERTY(QString passcode READ passcode WRITE setPasscode NOTIFY changed)
  Q_PROPERTY(QString initial READ initial NOTIFY changed)
  Q_PROPERTY(bool isHost READ isHost NOTIFY changed)
  Q_PROPERTY(bool asksPasscode READ asksPasscode NOTIFY changed)
  Q_PROPERTY(bool micOn READ micOn NOTIFY changed)
  Q_PROPERTY(bool camOn READ camOn NOTIFY changed)
  Q_PROPERTY(bool hasAudio READ hasAudio NOTIFY changed)
  Q_PROPERTY(bool hasVideo READ hasVideo NOTIFY changed)
  Q_PROPERTY(bool showsVideo READ showsVideo NOTIFY changed)
  Q_PROPERTY(QString micProblem READ micProblem NOTIFY changed)
  Q_PROPERTY(QString camProblem READ camProblem NOTIFY changed)
  Q_PROPERTY(zelvaro::StreamRef previewStream READ previewStream NOTIFY changed)
  Q_PROPERTY(QString notice READ notice NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool joining READ joining NOTIFY changed)
  Q_PROPERTY(zelvaro::DeviceController* devices READ devices CONSTANT)

 public:
  explicit PreJoinController(QObject* parent = nullptr);
  ~PreJoinController() override;

  MeetingInfo info() const { return info_; }
  void setInfo(const MeetingInfo& info);
  QString name() const { return name_; }
  void setName(const QString& name);
  QString passcode() const { return passcode_; }
  void setPasscode(const QString& passcode);
  QString initial() const;  // first character of the trimmed name, upper-cased, or "?"
  bool isHost() const { return hostKey().has_value(); }
  bool asksPasscode() const { return info_.hasPasscode && !isHost(); }
  bool micOn() const { return micOn_; }
  bool camOn() const { return camOn_; }
  bool hasAudio() const;
  bool hasVideo() const;
  bool showsVideo() const { return hasVideo() && camOn_; }
  // Why the microphone or the camera cannot be used (not found, blocked), for its toggle; empty while it opens or
  // works.
  QString micProblem() const { return deviceProblemText(media::MediaKind::Audio, micProblem_); }
  QString camProblem() const { return deviceProblemText(media::MediaKind::Video, camProblem_); }
  QString notice() const { return notice_; }
  QString error() const { return error_; }
  bool joining() const { return joining_; }
  media::StreamPtr stream() const { return handedOver_ ? nullptr : stream_; }  // what the preview shows
  StreamRef previewStream() const { return {stream()}; }
  DeviceController* devices() const { return devices_; }

  // Opens camera and microphone for the preview (once): both together, else the microphone alone, else the camera
  // alone, so that the user joins with whichever works.
  Q_INVOKABLE void openMedia();
  Q_INVOKABLE void toggleMic();
  Q_INVOKABLE void toggleCam();
  Q_INVOKABLE void join();

 Q_SIGNALS:
  void changed();
  // The new Meeting, not started; the receiver takes it and shows the room in this screen's place.
  void joined(zelvaro::Meeting* meeting);

 private:
  std::optional<QString> hostKey() const;
  QCoro::Task<> _openMedia();
  QCoro::Task<> _join();
  // Takes `next` as the preview's capture after a device change, stopping the tracks it replaced.
  void adopt(media::StreamPtr next);

  MeetingInfo info_;
  QString name_;
  QString passcode_;
  media::StreamPtr stream_;
  OneShot<bool>::Ptr mediaReady_ = OneShot<bool>::create();
  bool mediaRequested_ = false;
  bool micOn_ = true;
  bool camOn_ = true;
  DeviceProblem micProblem_;
  DeviceProblem camProblem_;
  QString notice_;
  QString error_;
  bool joining_ = false;
  bool handedOver_ = false;
  DeviceController* devices_;
};

}  // namespace zelvaro
