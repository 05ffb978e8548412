/*
 * Keeps the lists of cameras, microphones and speakers from the screen services' device catalog,
 * and swaps the screen's capture through the Host callbacks. Each catalog change rereads the
 * lists. A camera or microphone in use that vanished is replaced by the first one left, or that
 * kind is dropped. A vanished speaker falls back to the default, and a newly arrived device is
 * offered. Switches run as detached coroutines, and switching_ lets only one open devices at a
 * time. Notices go through tell() and are cleared by a single-shot timer. settings() dereferences
 * AppSettings::instance(), so the settings must be installed before a controller is made.
 */
#include "device_controller.h"

#include <QPointer>

#include "app_settings.h"
#include "detached.h"
#include "logging.h"
#include "screen_services.h"

namespace zelvaro {

namespace {

using media::DeviceRole;
using media::MediaKind;

// The order readLists() and the offer scan walk. Since the scan keeps the last new id, a new
// speaker outranks a new microphone, which outranks a new camera.
constexpr DeviceRole kRoles[] = {DeviceRole::Camera, DeviceRole::Microphone, DeviceRole::Speaker};
// The meter ticks ten times a second, each tick emitting levelChanged so the sheet rereads
// micLevel.
constexpr std::chrono::milliseconds kMeterInterval{100};
constexpr std::chrono::milliseconds kNoticeLifetime{6000};

// Null when the screen services hold no device catalog; every caller checks before use.
std::shared_ptr<media::DeviceCatalog> catalog() {
  return ScreenServices::current().devices;
}

// An empty list when there is no catalog.
QStringList idsOf(DeviceRole role) {
  QStringList ids;
  if (const auto devices = catalog())
    for (const media::DeviceEntry& entry : devices->devices(role))
      ids.append(entry.id);
  return ids;
}

// `id` when that device is present, else empty: the default.
QString present(DeviceRole role, const QString& id) {
  // A remembered id no longer listed becomes empty, so capture opens the system default instead of
  // asking for a missing device.
  return idsOf(role).contains(id) ? id : QString();
}

// Every kind but audio maps to the camera role.
DeviceRole roleOf(MediaKind kind) {
  return kind == MediaKind::Audio ? DeviceRole::Microphone : DeviceRole::Camera;
}

Settings& settings() {
  return AppSettings::instance()->settings();
}

}  // namespace

// The stored ids are checked against the current lists on each call, so a remembered but unplugged
// device yields the default.
media::CaptureConstraints rememberedDevices(bool audio, bool video) {
  media::CaptureConstraints constraints;
  constraints.audio = audio;
  constraints.video = video;
  constraints.audioDeviceId = present(DeviceRole::Microphone, settings().device(DeviceRole::Microphone));
  constraints.videoDeviceId = present(DeviceRole::Camera, settings().device(DeviceRole::Camera));
  return constraints;
}

// The remembered speaker is applied only when it is still listed. Otherwise the catalog is told
// the empty id, the default.
DeviceController::DeviceController(Host host, QObject* parent) : QObject(parent), host_(std::move(host)) {
  readLists();
  if (const auto devices = catalog()) {
    subscription_ = devices->onChange([this] { onDevicesChanged(); });
    speaker_ = present(DeviceRole::Speaker, settings().device(DeviceRole::Speaker));
    devices->useSpeaker(speaker_);
  }
  meter_.setInterval(kMeterInterval);
  connect(&meter_, &QTimer::timeout, this, &DeviceController::levelChanged);
  noticeTimer_.setSingleShot(true);
  noticeTimer_.setInterval(kNoticeLifetime);
  connect(&noticeTimer_, &QTimer::timeout, this, &DeviceController::dismissNotice);
}

// Restarting the timer gives each notice the full lifetime. Callers emit changed() themselves.
void DeviceController::tell(const QString& notice) {
  notice_ = notice;
  noticeTimer_.start();
}

double DeviceController::micLevel() const {
  const media::StreamPtr stream = host_.stream();
  const media::TrackPtr microphone = stream ? stream->firstOf(MediaKind::Audio) : nullptr;
  // 0 while there is no stream or it has no audio track.
  return microphone ? microphone->level() : 0;
}

QString DeviceController::cameraFormat() const {
  const media::StreamPtr stream = host_.stream();
  const media::TrackPtr camera = stream ? stream->firstOf(MediaKind::Video) : nullptr;
  return camera ? media::formatText(camera->deviceFormat()) : QString();
}

QString DeviceController::inUse(MediaKind kind) const {
  const media::StreamPtr stream = host_.stream();
  const media::TrackPtr track = stream ? stream->firstOf(kind) : nullptr;
  return track ? track->deviceId() : QString();
}

void DeviceController::chooseCamera(const QString& id) {
  runSwitch(MediaKind::Video, id, true);
}

void DeviceController::chooseMicrophone(const QString& id) {
  runSwitch(MediaKind::Audio, id, true);
}

void DeviceController::chooseSpeaker(const QString& id) {
  // The choice is stored even when it is already the speaker in use; changed() fires only on a
  // real change.
  settings().setDevice(DeviceRole::Speaker, id);
  if (id == speaker_)
    return;
  speaker_ = id;
  if (const auto devices = catalog())
    devices->useSpeaker(id);
  Q_EMIT changed();
}

void DeviceController::testSpeaker() {
  if (const auto devices = catalog())
    devices->playSound(media::Sound::Test);
}

void DeviceController::acceptOffer() {
  // The offer is taken and cleared first, so it is gone even when the id is no longer in any list.
  // An id listed both as microphone and speaker is used for both, and a microphone wins over a
  // camera.
  const QString offered = std::exchange(offer_, {});
  if (lists_[DeviceRole::Speaker].contains(offered))
    chooseSpeaker(offered);
  if (lists_[DeviceRole::Microphone].contains(offered))
    chooseMicrophone(offered);
  else if (lists_[DeviceRole::Camera].contains(offered))
    chooseCamera(offered);
  Q_EMIT changed();
}

void DeviceController::dismissOffer() {
  offer_.clear();
  Q_EMIT changed();
}

void DeviceController::dismissNotice() {
  noticeTimer_.stop();
  notice_.clear();
  Q_EMIT changed();
}

void DeviceController::setMetering(bool on) {
  if (on)
    meter_.start();
  else
    meter_.stop();
}

// The coroutine is handed to runDetached, so callers return before the device has opened.
void DeviceController::runSwitch(MediaKind kind, const QString& id, bool remember) {
  runDetached(switchTo(kind, id, remember), "device switch");
}

QCoro::Task<> DeviceController::switchTo(MediaKind kind, QString id, bool remember) {
  const std::shared_ptr<media::CaptureSource> capture = ScreenServices::current().capture;
  // The choice is stored before the guard below, so a pick made during another switch is
  // remembered though not opened.
  if (remember)
    settings().setDevice(roleOf(kind), id);
  // An empty id always reopens the default; a non-empty id equal to the one in use does nothing.
  if (switching_ || !capture || (!id.isEmpty() && id == inUse(kind)))
    co_return;
  // The controller may be destroyed while openUserMedia is pending, so the pointer is checked
  // after each await.
  QPointer<DeviceController> self(this);
  switching_ = true;
  Q_EMIT changed();
  media::CaptureConstraints constraints;
  constraints.audio = kind == MediaKind::Audio;
  constraints.video = kind == MediaKind::Video;
  (kind == MediaKind::Audio ? constraints.audioDeviceId : constraints.videoDeviceId) = id;
  media::StreamPtr opened;
  QString failure;
  try {
    // A MediaError leaves opened null, and its message becomes the notice.
    opened = co_await capture->openUserMedia(constraints);
  } catch (const media::MediaError& error) {
    failure = error.message;
  }
  // With the controller gone, the tracks just opened are stopped so the devices are released.
  if (!self) {
    if (opened)
      opened->stopAll();
    co_return;
  }
  // Cleared before host_.use is awaited, so another switch may start while the host takes the new
  // track.
  switching_ = false;
  if (!opened) {
    qCInfo(lcCore) << "could not switch devices:" << failure;
    tell(failure);
    co_return Q_EMIT changed();
  }
  // The host gets a stream built from its current one with the first opened track of this kind.
  co_await host_.use(media::withTrack(host_.stream(), kind, opened->firstOf(kind)));
  if (self)
    Q_EMIT changed();
}

void DeviceController::readLists() {
  for (const DeviceRole role : kRoles)
    lists_[role] = idsOf(role);
}

// Example: camera A is in use and the lists now hold only B. The notice reads "A was disconnected.
// Using B now." and B is opened with remember false. The stored choice stays A, so A is picked
// again when it returns.
void DeviceController::onDevicesChanged() {
  const std::map<DeviceRole, QStringList> before = lists_;
  readLists();
  for (const MediaKind kind : {MediaKind::Video, MediaKind::Audio}) {
    const QString current = inUse(kind);
    const QStringList& now = lists_[roleOf(kind)];
    if (current.isEmpty() || now.contains(current))
      continue;
    // The device in use went away: the default takes over, or the capture goes without that kind.
    const QString next = now.value(0);
    tell(next.isEmpty() ? QStringLiteral("%1 was disconnected.").arg(current)
                        : QStringLiteral("%1 was disconnected. Using %2 now.").arg(current, next));
    // With no device of this kind left, the host gets its stream with that kind's track set to
    // null.
    if (next.isEmpty())
      runDetached(host_.use(media::withTrack(host_.stream(), kind, nullptr)), "device removal");
    else
      runSwitch(kind, next, false);
  }
  // An empty speaker_ is the system default and never counts as disconnected.
  if (!speaker_.isEmpty() && !lists_[DeviceRole::Speaker].contains(speaker_)) {
    tell(QStringLiteral("%1 was disconnected. Playing on the default speaker now.").arg(speaker_));
    speaker_.clear();
    if (const auto devices = catalog())
      devices->useSpeaker({});
  }
  // A device new to the lists (the latest, should several come at once) is offered; one that went is no longer.
  for (const DeviceRole role : kRoles)
    for (const QString& id : lists_[role])
      if (!before.at(role).contains(id))
        offer_ = id;
  // An earlier offer whose device has since gone is dropped here.
  bool offeredPresent = false;
  for (const DeviceRole role : kRoles)
    offeredPresent = offeredPresent || lists_[role].contains(offer_);
  if (!offeredPresent)
    offer_.clear();
  // Fires on every catalog change, even one that altered nothing.
  Q_EMIT changed();
}

}  // namespace zelvaro
