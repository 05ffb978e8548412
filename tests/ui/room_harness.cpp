/*
 * Backs QML tests of the room screens. RoomHarness owns a fake media server with its script, a
 * FakeSfu (wrapped in PictureSfu after usePictures), and a RoomCapture that fakes cameras,
 * microphones and desktop sources, and it builds Meetings whose pass fetches it answers, holds or
 * fails. Tests drive the most recent server connection through notify, chatFrom, drop and close,
 * set link reports on the SFU fakes, and read requests and capture state back. installServices()
 * hands the capture, a device catalog and a meeting factory to ScreenServices, and reset()
 * disposes earlier meetings before it replaces the server they talk to.
 */
#include "room_harness.h"

#include <QColor>
#include <QDateTime>
#include <QJSValue>
#include <QJsonObject>
#include <QQmlEngine>
#include <cmath>
#include <cstring>

#include "api_types.h"
#include "fake_device_catalog.h"
#include "fake_devices.h"
#include "fake_media_server.h"
#include "fake_sfu.h"
#include "gst_capture_source.h"
#include "media_error.h"
#include "media_server_script.h"
#include "picture_sfu.h"
#include "room_controller.h"
#include "screen_services.h"
#include "test_support.h"
#include "video_binding.h"

namespace zelvaro::test {

namespace {

// A value from QML as JSON, with whole numbers as integers (the wire carries the chat's "at" as one).
QJsonValue toJson(const QVariant& given) {
  // A JavaScript object or array arrives wrapped as a QJSValue.
  const QVariant value = given.canConvert<QJSValue>() && given.typeId() == qMetaTypeId<QJSValue>()
                             ? given.value<QJSValue>().toVariant()
                             : given;
  // Whole doubles become integers: 3.0 turns into 3 while 2.5 stays a double; the 9e15 bound keeps
  // the conversion inside the range where doubles are exact.
  switch (value.typeId()) {
    case QMetaType::QVariantMap: {
      QJsonObject object;
      const QVariantMap map = value.toMap();
      for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), toJson(it.value()));
      return object;
    }
    case QMetaType::QVariantList: {
      QJsonArray array;
      for (const QVariant& item : value.toList())
        array.append(toJson(item));
      return array;
    }
    case QMetaType::Double: {
      const double d = value.toDouble();
      if (std::floor(d) == d && std::abs(d) < 9e15)
        return qint64(d);
      return d;
    }
    default:
      return QJsonValue::fromVariant(value);
  }
}

// A measurement from QML; a key left out is not known.
sfu::LinkReport linkReport(const QVariantMap& given) {
  // A missing key gives -1; bitrate and the layer counts are truncated to int.
  const auto number = [&given](const char* key) { return given.value(QLatin1StringView(key), -1).toDouble(); };
  return sfu::LinkReport{number("lossFraction"), number("roundTripMs"), int(number("bitrate")),
                         int(number("layersWanted")), int(number("layersCarried"))};
}

QJsonArray producerRecords(const QString& peerId, const QStringList& sources) {
  QJsonArray list;
  for (const QString& entry : sources) {
    // "camera:paused" gives source "camera", id "<peer>-camera" and paused true; a plain "mic"
    // gives paused false.
    const QString source = entry.section(QLatin1Char(':'), 0, 0);
    list.append(QJsonObject{{QStringLiteral("id"), peerId + QLatin1Char('-') + source},
                            {QStringLiteral("source"), source},
                            {QStringLiteral("paused"), entry.endsWith(QLatin1StringView(":paused"))}});
  }
  return list;
}

// The devices the room's fake lists show, the first of each the default.
const QString kCamera = QStringLiteral("Integrated Camera");
const QString kMicrophone = QStringLiteral("Built-in Microphone");

}  // namespace

// Once pictures are set, real capture answers; otherwise a request with video needs both camera
// and microphone allowed, and audio alone needs the microphone.
QCoro::Task<media::StreamPtr> RoomCapture::openUserMedia(media::CaptureConstraints constraints) {
  if (pictures)
    co_return co_await pictures->openUserMedia(constraints);
  const bool granted = constraints.video ? camera && microphone : microphone;
  if (!granted)
    throw media::MediaError(QStringLiteral("device unavailable"));
  // Empty device ids fall back to the default device names; each stream is kept in `opened` so
  // localCaptureStopped can check it.
  opened.push_back(captureStream(constraints.audio, constraints.video,
                                 constraints.audioDeviceId.isEmpty() ? kMicrophone : constraints.audioDeviceId,
                                 constraints.videoDeviceId.isEmpty() ? kCamera : constraints.videoDeviceId));
  co_return media::StreamPtr(opened.back());
}

QCoro::Task<std::vector<media::DesktopSource>> RoomCapture::desktopSources() {
  // `listings` counts calls so a test can see how often the source list was read.
  ++listings;
  co_return std::vector(sources);  // a copy: QCoro moves from what co_return names
}

QCoro::Task<media::StreamPtr> RoomCapture::openDisplay(QString sourceId) {
  // `displays` records each source id in the order it was opened.
  displays << sourceId;
  opened.push_back(std::make_shared<FakeStream>(QStringLiteral("display-") + sourceId,
                                                std::vector<media::TrackPtr>{std::make_shared<FakeTrack>(
                                                    QStringLiteral("screen-track"), media::MediaKind::Video)}));
  co_return media::StreamPtr(opened.back());
}

QCoro::Task<media::Still> RoomCapture::stillOf(QString sourceId, int maxWidth, int maxHeight) {
  const auto source =
      std::find_if(sources.begin(), sources.end(), [&](const media::DesktopSource& s) { return s.id == sourceId; });
  // An unknown id gives an empty still and does not count toward `stills`.
  if (source == sources.end())
    co_return media::Still{};
  ++stills;
  // Example for a 320x180 limit: a window at 4:3 gets width min(320, 240) = 240 and height 180; a
  // screen at 16:9 gets 320 by 180.
  const double ratio = source->isWindow ? 4.0 / 3.0 : 16.0 / 9.0;
  media::Still still;
  still.width = std::min(maxWidth, int(maxHeight * ratio));
  still.height = int(still.width / ratio);
  // The hue moves 37 degrees per still, so successive stills differ in colour.
  const QColor shade = QColor::fromHsv((stills * 37) % 360, 160, 220);
  // The packed ARGB value is copied as 4 bytes into every pixel.
  const quint32 pixel = shade.rgb();
  still.pixels.resize(qsizetype(still.width) * still.height * 4);
  for (qsizetype i = 0; i < still.pixels.size(); i += 4)
    std::memcpy(still.pixels.data() + i, &pixel, 4);
  co_return still;
}

RoomHarness::RoomHarness() {
  reset();
}

// QPointer skips meetings that QML's collector has already deleted.
RoomHarness::~RoomHarness() {
  for (const QPointer<Meeting>& meeting : meetings_)
    if (meeting)
      meeting->dispose();
}

QString RoomHarness::mediaUrl() const {
  return server_->mediaUrl();
}

int RoomHarness::producers() const {
  // Only the most recent send transport counts; none yet gives 0.
  return sfu_->sendTransports.empty() ? 0 : int(sfu_->sendTransports.back()->producers.size());
}

void RoomHarness::reset() {
  // Meetings of earlier cases leave before their server goes.
  for (const QPointer<Meeting>& meeting : meetings_)
    if (meeting)
      meeting->dispose();
  meetings_.clear();
  // The script holds a reference to the server, so it goes first, before the server is replaced.
  script_.reset();
  server_ = std::make_unique<FakeMediaServer>();
  script_ = std::make_unique<MediaServerScript>(*server_);
  sfu_ = std::make_shared<FakeSfu>();
  // Any picture wrapper from usePictures is dropped here.
  client_ = sfu_;
  // Picture streams are real captures, so they are stopped before being released.
  for (const media::StreamPtr& stream : pictureStreams_)
    stream->stopAll();
  pictureStreams_.clear();
  capture_ = std::make_shared<RoomCapture>();
  title_ = QStringLiteral("Weekly sync");
  passFailure_.clear();
  mediaUrl_.clear();
  // A fetch still waiting on the gate is released before the gate is dropped.
  if (passGate_)
    passGate_->fulfil(true);
  passGate_.reset();
  chatAt_ = 0;
  timingScale_ = 1;
  RoomController::overrideClock(std::nullopt);
  // The new script needs the chat intercept installed again.
  installScript();
}

void RoomHarness::installScript() {
  script_->intercept = [this](FakeMediaConnection& connection, const QJsonObject& request) {
    // Only chat requests are answered here; for others the intercept returns false.
    if (request.value(QLatin1StringView("method")).toString() != QLatin1StringView("chat"))
      return false;
    // The server stores the message and answers with its record.
    const QJsonObject data = request.value(QLatin1StringView("data")).toObject();
    // A nonzero chatAt_ fixes the timestamp; zero means the wall clock. Message ids keep counting
    // across reset, e.g. m-1, m-2.
    const qint64 at = chatAt_ ? chatAt_ : QDateTime::currentMSecsSinceEpoch();
    connection.reply(request.value(QLatin1StringView("id")).toInt(),
                     QJsonObject{{QStringLiteral("id"), QStringLiteral("m-%1").arg(++chatSeq_)},
                                 {QStringLiteral("peerId"), script_->you.value(QLatin1StringView("id"))},
                                 {QStringLiteral("name"), script_->you.value(QLatin1StringView("name"))},
                                 {QStringLiteral("text"), data.value(QLatin1StringView("text"))},
                                 {QStringLiteral("at"), at}});
    return true;
  };
}

void RoomHarness::setYou(const QString& id, const QString& name, const QString& role) {
  script_->you =
      QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("role"), role}};
}

// Returned as a map so QML can pass it to notify; sources follow producerRecords'
// "source[:paused]" form.
QVariantMap RoomHarness::peerRecord(const QString& id, const QString& name, const QString& role,
                                    const QStringList& sources, bool handRaised) const {
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("role"), role},
                     {QStringLiteral("handRaised"), handRaised},
                     {QStringLiteral("producers"), producerRecords(id, sources)}}
      .toVariantMap();
}

void RoomHarness::addPeer(const QString& id, const QString& name, const QString& role, const QStringList& sources,
                          bool handRaised) {
  // Peers added here appear in the script's join answer for later connections.
  script_->peers.append(QJsonObject::fromVariantMap(peerRecord(id, name, role, sources, handRaised)));
}

void RoomHarness::setTitle(const QString& title) {
  title_ = title;
}

void RoomHarness::holdJoin() {
  script_->silent.insert(QStringLiteral("join"));
}

void RoomHarness::hold(const QString& method) {
  script_->silent.insert(method);
}

void RoomHarness::failPasses(const QString& message) {
  passFailure_ = message;
}

void RoomHarness::holdPasses() {
  // A second call keeps the existing gate, so one release frees every waiting fetch.
  if (!passGate_)
    passGate_ = OneShot<bool>::create();
}

void RoomHarness::releasePasses() {
  if (passGate_)
    passGate_->fulfil(true);
  passGate_.reset();
}

void RoomHarness::useUnreachableServer() {
  mediaUrl_ = QStringLiteral("ws://127.0.0.1:9");
}

void RoomHarness::useDevices(bool camera, bool microphone) {
  capture_->camera = camera;
  capture_->microphone = microphone;
}

void RoomHarness::setSources(const QVariantList& sources) {
  capture_->sources.clear();
  for (const QVariant& item : sources) {
    const QVariantMap source = item.toMap();
    capture_->sources.push_back({source.value(QStringLiteral("id")).toString(),
                                 source.value(QStringLiteral("name")).toString(),
                                 source.value(QStringLiteral("isWindow")).toBool()});
  }
}

void RoomHarness::setClock(int hours) {
  // 12 selects the 12-hour clock, 24 the 24-hour clock, and any other value clears the override.
  RoomController::overrideClock(hours == 12 ? std::optional(false) : hours == 24 ? std::optional(true) : std::nullopt);
}

QCoro::Task<JoinPass> RoomHarness::fetchPass() {
  if (passGate_) {
    // A local copy keeps the gate alive if releasePasses or reset clears passGate_ while this
    // fetch waits.
    const OneShot<bool>::Ptr gate = passGate_;
    co_await OneShot<bool>::wait(gate, std::chrono::minutes(10));
  }
  // The failure is checked after the gate, so a held fetch fails only once released.
  if (!passFailure_.isEmpty())
    throw ApiException(passFailure_);
  co_return JoinPass{QStringLiteral("token-1"), mediaUrl_.isEmpty() ? server_->mediaUrl() : mediaUrl_, title_};
}

Meeting* RoomHarness::makeMeeting(bool micOn, bool camOn) {
  media::StreamPtr stream;
  // client_ differs from sfu_ only after usePictures succeeded.
  if (client_ != sfu_) {
    // With pictures: the own camera and microphone are a fresh capture of the fake devices.
    stream = run(pictureSource_->openUserMedia(media::CaptureConstraints{}));
    pictureStreams_.push_back(stream);
  } else if (capture_->camera || capture_->microphone) {
    capture_->opened.push_back(captureStream(capture_->microphone, capture_->camera));
    stream = capture_->opened.back();
  }
  auto* meeting = new Meeting([this] { return fetchPass(); }, stream, micOn, camOn, client_, capture_,
                              Timings{}.scaledDown(timingScale_));
  // QML's collector may delete the meeting, which is why meetings_ holds QPointers for reset and
  // the destructor.
  QQmlEngine::setObjectOwnership(meeting, QQmlEngine::JavaScriptOwnership);
  meetings_.emplace_back(meeting);
  return meeting;
}

void RoomHarness::installServices() {
  ScreenServices::current().capture = capture_;
  auto devices = std::make_shared<FakeDeviceCatalog>();
  devices->present = {{media::DeviceRole::Camera, {kCamera, QStringLiteral("USB Camera")}},
                      {media::DeviceRole::Microphone, {kMicrophone}},
                      {media::DeviceRole::Speaker, {QStringLiteral("Built-in Speakers")}}};
  ScreenServices::current().devices = devices;
  // The factory reads client_, capture_ and timingScale_ when a screen calls it, not when
  // installed.
  ScreenServices::current().makeMeeting = [this](Meeting::PassFetcher fetch, media::StreamPtr stream, bool mic,
                                                 bool cam) {
    auto meeting = std::make_unique<Meeting>(std::move(fetch), std::move(stream), mic, cam, client_, capture_,
                                             Timings{}.scaledDown(timingScale_));
    // The caller owns the meeting through the unique_ptr; it is recorded only so reset can dispose
    // it.
    meetings_.emplace_back(meeting.get());
    return meeting;
  };
}

bool RoomHarness::usePictures(int cameras) {
  if (!pictureSource_) {
    // The first call installs fake devices and one GstCaptureSource that later calls reuse.
    installFakeDevices();
    pictureSource_ = std::make_shared<media::gst::GstCaptureSource>();
  }
  std::vector<media::TrackPtr> pictures;
  media::CaptureConstraints constraints;
  constraints.audio = false;
  constraints.width = 640;
  constraints.height = 360;
  constraints.frameRate = 15;
  try {
    for (int i = 0; i < cameras; ++i) {
      // Each camera is its own video-only 640x360 capture at 15 frames a second.
      const media::StreamPtr stream = run(pictureSource_->openUserMedia(constraints));
      pictureStreams_.push_back(stream);
      pictures.push_back(stream->firstOf(media::MediaKind::Video));
    }
  } catch (const std::exception& e) {
    // On failure the plain SFU stays in use; streams already opened stay in pictureStreams_ until
    // reset stops them.
    qWarning() << "no pictures:" << e.what();
    return false;
  }
  // PictureSfu wraps the same FakeSfu, so the transport lists read by producers, setUplink and
  // setLink stay valid.
  client_ = std::make_shared<PictureSfu>(sfu_, std::move(pictures));
  // From here RoomCapture::openUserMedia defers to the picture source.
  capture_->pictures = pictureSource_;
  return true;
}

void RoomHarness::notify(const QString& method, const QVariant& data) {
  // Only the most recent connection is reached; with none, nothing is sent.
  if (server_->last())
    server_->last()->notify(method, toJson(data));
}

void RoomHarness::chatFrom(const QString& peerId, const QString& name, const QString& text, double at) {
  if (server_->last())
    server_->last()->notify(QStringLiteral("chat"),
                            QJsonObject{{QStringLiteral("id"), QStringLiteral("m-%1").arg(++chatSeq_)},
                                        {QStringLiteral("peerId"), peerId},
                                        {QStringLiteral("name"), name},
                                        {QStringLiteral("text"), text},
                                        {QStringLiteral("at"), qint64(at)}});
}

void RoomHarness::setUplink(const QVariantMap& report) {
  // Only the most recent send transport gets the report.
  if (!sfu_->sendTransports.empty())
    sfu_->sendTransports.back()->uplinkReport = linkReport(report);
}

int RoomHarness::setLink(const QString& peerId, const QVariantMap& report) {
  int reached = 0;
  if (sfu_->recvTransports.empty())
    return reached;
  // Only consumers on the most recent receive transport are searched; a return of 0 tells the test
  // no consumer of that peer was found.
  for (const auto& consumer : sfu_->recvTransports.back()->consumers) {
    if (consumer->peerId() != peerId)
      continue;
    consumer->linkReport = linkReport(report);
    ++reached;
  }
  return reached;
}

void RoomHarness::dropConnection() {
  if (server_->last())
    server_->last()->drop();
}

void RoomHarness::closeConnection(int code, const QString& reason) {
  if (server_->last())
    server_->last()->closeWith(code, reason);
}

int RoomHarness::connectionCount() const {
  return int(server_->connections.size());
}

QStringList RoomHarness::methods() const {
  return server_->last() ? MediaServerScript::methods(*server_->last()) : QStringList();
}

QVariantMap RoomHarness::requestData(const QString& method, int n) const {
  return server_->last() ? MediaServerScript::dataOf(*server_->last(), method, n).toVariantMap() : QVariantMap();
}

bool RoomHarness::localCaptureStopped() const {
  // Also true when nothing was ever opened.
  for (const auto& stream : capture_->opened)
    for (const media::TrackPtr& track : stream->tracks())
      if (!track->stopped())
        return false;
  return true;
}

QVariantMap RoomHarness::videoStats() const {
  // The counters are global to VideoBinding and keep adding up across cases until resetVideoStats.
  const VideoBindingStats stats = VideoBinding::stats();
  return {{QStringLiteral("created"), stats.created},
          {QStringLiteral("live"), stats.live},
          {QStringLiteral("binds"), stats.binds},
          {QStringLiteral("released"), stats.released}};
}

void RoomHarness::resetVideoStats() {
  VideoBinding::resetStats();
}

}  // namespace zelvaro::test
