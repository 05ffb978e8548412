#include "prejoin_controller.h"

#include <QPointer>

#include "api.h"
#include "app_settings.h"
#include "detached.h"
#include "logging.h"
#include "meeting.h"
#include "screen_errors.h"
#include "screen_services.h"
#include "screen_timings.h"
#include "text_tools.h"

namespace zelvaro {

namespace {

// One capture request's answer: the stream, or why the engine refused it.
struct Attempt {
  media::StreamPtr stream;
  media::MediaFailure failure = media::MediaFailure::Other;
};

QCoro::Task<Attempt> tryOpen(std::shared_ptr<media::CaptureSource> capture, bool audio, bool video) {
  if (!capture)
    co_return Attempt{};
  const media::CaptureConstraints constraints = rememberedDevices(audio, video);
  try {
    // Awaited apart from the braces: GCC 12 mishandles a co_await inside an aggregate's initialiser.
    media::StreamPtr stream = co_await capture->openUserMedia(constraints);
    co_return Attempt{stream};
  } catch (const media::MediaError& e) {
    qCInfo(lcCore) << "capture refused:" << e.what();
    co_return Attempt{nullptr, e.failure};
  } catch (const std::exception& e) {
    qCInfo(lcCore) << "capture refused:" << e.what();
  }
  co_return Attempt{};
}

// The host key stored for the meeting on the service that `api` asks, at the moment of the call.
std::optional<QString> storedHostKey(const Api& api, const QString& code) {
  return AppSettings::instance()->settings().hostKey(api.base(), code);
}

// A fresh pass for every connection of the Meeting.
QCoro::Task<JoinPass> fetchPass(Api api, QString code, QString name, QString passcode) {
  co_return co_await api.join(code, name, storedHostKey(api, code), passcode);
}

void enableVideo(const media::StreamPtr& stream, bool enabled) {
  if (!stream)
    return;
  for (const media::TrackPtr& track : stream->tracksOf(media::MediaKind::Video))
    track->setEnabled(enabled);
}

}  // namespace

PreJoinController::PreJoinController(QObject* parent)
    : QObject(parent),
      name_(AppSettings::instance()->name()),
      devices_(new DeviceController({[this] { return stream(); },
                                     [this](media::StreamPtr next) -> QCoro::Task<> {
                                       adopt(std::move(next));
                                       co_return;
                                     }},
                                    this)) {}

PreJoinController::~PreJoinController() {
  if (stream_ && !handedOver_)
    stream_->stopAll();
}

void PreJoinController::setInfo(const MeetingInfo& info) {
  info_ = info;
  Q_EMIT changed();
}

void PreJoinController::setName(const QString& name) {
  if (name_ == name)
    return;
  name_ = name;
  Q_EMIT changed();
}

void PreJoinController::setPasscode(const QString& passcode) {
  if (passcode_ == passcode)
    return;
  passcode_ = passcode;
  Q_EMIT changed();
}

QString PreJoinController::initial() const {
  const QString trimmed = name_.trimmed();
  // The first user-perceived character: an emoji stays whole.
  return trimmed.isEmpty() ? QStringLiteral("?") : TextTools::limited(trimmed, 1).toUpper();
}

bool PreJoinController::hasAudio() const {
  return stream_ && stream_->firstOf(media::MediaKind::Audio);
}

bool PreJoinController::hasVideo() const {
  return stream_ && stream_->firstOf(media::MediaKind::Video);
}

std::optional<QString> PreJoinController::hostKey() const {
  // The join will ask the current server, as _join does.
  return AppSettings::instance()->settings().hostKey(AppSettings::instance()->server(), info_.id);
}

void PreJoinController::openMedia() {
  if (mediaRequested_)
    return;
  mediaRequested_ = true;
  runDetached(_openMedia(), "preview capture");
}

QCoro::Task<> PreJoinController::_openMedia() {
  QPointer<PreJoinController> self(this);
  const OneShot<bool>::Ptr ready = mediaReady_;
  const std::shared_ptr<media::CaptureSource> capture = ScreenServices::current().capture;
  // A request is all or nothing, so one missing device fails the combined one; each device then gets its own.
  const Attempt both = co_await tryOpen(capture, true, true);
  media::StreamPtr stream = both.stream;
  DeviceProblem micProblem;
  DeviceProblem camProblem;
  if (!stream) {
    const Attempt audio = co_await tryOpen(capture, true, false);
    stream = audio.stream;
    if (stream) {
      camProblem = both.failure;  // the microphone opens alone: the camera failed the combined request
    } else {
      micProblem = audio.failure;
      const Attempt video = co_await tryOpen(capture, false, true);
      stream = video.stream;
      if (!stream)
        camProblem = video.failure;
    }
  }
  if (!self) {
    // The screen closed while the devices were opening: nobody will ever stop this capture but us.
    if (stream)
      stream->stopAll();
    co_return ready->fulfil(true);
  }
  stream_ = stream;
  micProblem_ = micProblem;
  camProblem_ = camProblem;
  micOn_ = !micProblem;
  camOn_ = !camProblem;
  notice_ = deviceNotice(camProblem, micProblem);
  ready->fulfil(true);
  Q_EMIT changed();
}

void PreJoinController::adopt(media::StreamPtr next) {
  if (handedOver_)
    return next->stopAll();
  const media::StreamPtr previous = std::exchange(stream_, std::move(next));
  for (const media::MediaKind kind : {media::MediaKind::Audio, media::MediaKind::Video}) {
    const media::TrackPtr before = previous ? previous->firstOf(kind) : nullptr;
    const media::TrackPtr after = stream_->firstOf(kind);
    if (before && before != after)
      before->stop();
    bool& on = kind == media::MediaKind::Audio ? micOn_ : camOn_;
    DeviceProblem& problem = kind == media::MediaKind::Audio ? micProblem_ : camProblem_;
    // A device that comes where there was none starts on, as it would have at the screen's opening.
    if (after && !before)
      on = true;
    if (!after)
      on = false;
    problem = after ? DeviceProblem{} : DeviceProblem{media::MediaFailure::NotFound};
  }
  notice_ = deviceNotice(camProblem_, micProblem_);
  enableVideo(stream_, camOn_);
  Q_EMIT changed();
}

void PreJoinController::toggleMic() {
  if (!hasAudio())
    return;
  micOn_ = !micOn_;
  Q_EMIT changed();
}

void PreJoinController::toggleCam() {
  if (!hasVideo())
    return;
  camOn_ = !camOn_;
  enableVideo(stream_, camOn_);
  Q_EMIT changed();
}

void PreJoinController::join() {
  runDetached(_join(), "join");
}

QCoro::Task<> PreJoinController::_join() {
  // One join at a time, and none after the meeting went to the room: a second press would open a second meeting.
  if (joining_ || handedOver_)
    co_return;
  const QString name = name_.trimmed();
  if (name.isEmpty()) {
    error_ = QStringLiteral("Enter your name.");
    co_return Q_EMIT changed();
  }
  joining_ = true;
  error_.clear();
  Q_EMIT changed();
  openMedia();

  QPointer<PreJoinController> self(this);
  const Api api(AppSettings::instance()->server(), screenTimings());
  const QString code = info_.id;
  const QString passcode = passcode_;
  // The admission check and the preview run together; the pass only proves admission and is not kept.
  QCoro::Task<JoinPass> admission = api.join(code, name, storedHostKey(api, code), passcode);
  const OneShot<bool>::Ptr ready = mediaReady_;
  co_await OneShot<bool>::wait(ready, std::chrono::hours(24));
  QString failure;
  try {
    co_await std::move(admission);
  } catch (...) {
    failure = messageOfCurrentException();
  }
  if (!self)
    co_return;
  if (!failure.isEmpty()) {
    error_ = failure;
    joining_ = false;
    co_return Q_EMIT changed();
  }

  AppSettings::instance()->setName(name);
  enableVideo(stream_, camOn_);
  const ScreenServices::MeetingFactory& makeMeeting = ScreenServices::current().makeMeeting;
  std::unique_ptr<Meeting> meeting =
      makeMeeting([api, code, name, passcode] { return fetchPass(api, code, name, passcode); }, stream_,
                  micOn_ && hasAudio(), camOn_ && hasVideo());
  handedOver_ = true;
  Q_EMIT changed();
  QQmlEngine::setObjectOwnership(meeting.get(), QQmlEngine::JavaScriptOwnership);
  Q_EMIT joined(meeting.release());
}

}  // namespace zelvaro
