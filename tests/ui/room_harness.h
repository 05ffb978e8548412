#pragma once

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

#include "fake_media.h"
#include "meeting.h"
#include "one_shot.h"

namespace zelvaro::test {

class FakeMediaServer;
class MediaServerScript;
class FakeSfu;

// The capture side that the room and the pre-join screen see: scripted camera and microphone, a scripted list of
// desktop sources, and displays that open at once.
class RoomCapture : public media::CaptureSource {
 public:
  bool camera = true;
  bool microphone = true;
  std::vector<media::DesktopSource> sources;
  int listings = 0;                                 // how often the sources were asked for
  int stills = 0;                                   // how many stills were taken
  QStringList displays;                             // the source ids opened, in order
  std::vector<std::shared_ptr<FakeStream>> opened;  // user media and displays
  std::shared_ptr<media::CaptureSource> pictures;   // when set, user media comes from it (real frames)

  QCoro::Task<media::StreamPtr> openUserMedia(media::CaptureConstraints constraints) override;
  QCoro::Task<std::vector<media::DesktopSource>> desktopSources() override;
  QCoro::Task<media::StreamPtr> openDisplay(QString sourceId) override;
  // A flat picture 16:9 (or 4:3 for a window) inside the box, a new shade each time; none for an unknown source.
  QCoro::Task<media::Still> stillOf(QString sourceId, int maxWidth, int maxHeight) override;
};

// Drives a real Meeting in a room screen against the fakes: a scripted media server (join reply with the peers,
// notifications, closes), the scripted SFU client, and the capture above. Exposed to the room's Quick Tests as `room`.
class RoomHarness : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString mediaUrl READ mediaUrl)
  // Own producers delivered by the SFU client on the latest send transport.
  Q_PROPERTY(int producers READ producers)

 public:
  RoomHarness();
  ~RoomHarness() override;

  QString mediaUrl() const;
  int producers() const;

  // Every test case starts here: a fresh server and SFU, "Ann" (id "me") as a participant, no peers, title
  // "Weekly sync", passes answered at once, a camera and a microphone, no desktop sources, the system clock.
  Q_INVOKABLE void reset();
  // The own record of the join reply.
  Q_INVOKABLE void setYou(const QString& id, const QString& name, const QString& role);
  // A peer of the join reply; `sources` lists its producers, each "mic", "cam" or "screen", with ":paused" after a
  // paused one. Its producer ids are "<id>-<source>".
  Q_INVOKABLE void addPeer(const QString& id, const QString& name, const QString& role, const QStringList& sources,
                           bool handRaised = false);
  // A peer record as the peerJoined notification carries it.
  Q_INVOKABLE QVariantMap peerRecord(const QString& id, const QString& name, const QString& role,
                                     const QStringList& sources, bool handRaised = false) const;
  Q_INVOKABLE void setTitle(const QString& title);
  // The server never answers the join request: the meeting stays connecting.
  Q_INVOKABLE void holdJoin();
  // The server never answers this method.
  Q_INVOKABLE void hold(const QString& method);
  // Every pass fetch fails with this service message from now on (empty: they succeed again).
  Q_INVOKABLE void failPasses(const QString& message);
  // Pass fetches wait until released: a reconnection stays under way.
  Q_INVOKABLE void holdPasses();
  Q_INVOKABLE void releasePasses();
  // Passes name a media server nobody listens on.
  Q_INVOKABLE void useUnreachableServer();
  Q_INVOKABLE void useDevices(bool camera, bool microphone);
  // Each {"id", "name", "isWindow"}.
  Q_INVOKABLE void setSources(const QVariantList& sources);
  Q_INVOKABLE int sourceListings() const { return capture_->listings; }
  Q_INVOKABLE int stills() const { return capture_->stills; }
  Q_INVOKABLE QStringList displaysOpened() const { return capture_->displays; }
  // Replies to the own chat messages carry this time (ms since the epoch; 0: now).
  Q_INVOKABLE void setChatTime(double msSinceEpoch) { chatAt_ = qint64(msSinceEpoch); }
  // The captions' clock: 12 or 24 hours, or 0 for the system setting.
  Q_INVOKABLE void setClock(int hours);
  // The Meeting's timers (banner, reaction) divided by this (1: the product's own).
  Q_INVOKABLE void setTimingScale(int divisor) { timingScale_ = std::max(divisor, 1); }

  // A Meeting made as the pre-join screen makes one, with the local capture of the devices above. Not started.
  Q_INVOKABLE zelvaro::Meeting* makeMeeting(bool micOn = true, bool camOn = true);
  // Makes the screens' services (capture and Meeting factory) these fakes, for the way through the pre-join screen.
  Q_INVOKABLE void installServices();

  Q_INVOKABLE void notify(const QString& method, const QVariant& data);
  // The chat notification of another peer, sent at the given local time (ms since the epoch).
  Q_INVOKABLE void chatFrom(const QString& peerId, const QString& name, const QString& text, double at);
  // What the engine measures, each {"lossFraction", "roundTripMs", "bitrate", "layersWanted", "layersCarried"} with an
  // unknown value left out: of the uplink of the latest send transport, and of every consumer of a peer on the latest
  // receive transport (returns how many there were).
  Q_INVOKABLE void setUplink(const QVariantMap& report);
  Q_INVOKABLE int setLink(const QString& peerId, const QVariantMap& report);
  Q_INVOKABLE void dropConnection();
  Q_INVOKABLE void closeConnection(int code, const QString& reason);
  Q_INVOKABLE int connectionCount() const;
  // The methods the last connection received, in order.
  Q_INVOKABLE QStringList methods() const;
  Q_INVOKABLE QVariantMap requestData(const QString& method, int n = 0) const;
  Q_INVOKABLE bool localCaptureStopped() const;

  // Renderers of the video views: {"created", "live", "binds", "released"}.
  Q_INVOKABLE QVariantMap videoStats() const;
  Q_INVOKABLE void resetVideoStats();

  // From now on (until reset) the own camera and every received video draw real frames: the fake GStreamer
  // camera, opened `cameras` times and shared in turn by the received videos. False when the camera fails to open.
  Q_INVOKABLE bool usePictures(int cameras);

  std::shared_ptr<FakeSfu> sfu() const { return sfu_; }

 private:
  QCoro::Task<JoinPass> fetchPass();
  void installScript();

  std::unique_ptr<FakeMediaServer> server_;
  std::unique_ptr<MediaServerScript> script_;
  std::shared_ptr<FakeSfu> sfu_;
  std::shared_ptr<sfu::Client> client_;  // what the Meetings use: sfu_, or sfu_ with pictures
  std::shared_ptr<media::CaptureSource> pictureSource_;
  std::vector<media::StreamPtr> pictureStreams_;  // stopped at reset
  std::shared_ptr<RoomCapture> capture_;
  QString title_;
  QString passFailure_;
  QString mediaUrl_;
  OneShot<bool>::Ptr passGate_;
  qint64 chatAt_ = 0;
  int chatSeq_ = 0;
  int timingScale_ = 1;
  std::vector<QPointer<Meeting>> meetings_;
};

}  // namespace zelvaro::test
