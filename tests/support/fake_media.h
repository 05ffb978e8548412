#pragma once

#include <vector>

#include "media.h"

namespace zelvaro::test {

// A track that only records what was done to it.
class FakeTrack : public media::MediaTrack {
 public:
  FakeTrack(QString id, media::MediaKind kind, QString deviceId = {})
      : id_(std::move(id)), kind_(kind), deviceId_(std::move(deviceId)) {}
  QString id() const override { return id_; }
  QString deviceId() const override { return deviceId_; }
  media::MediaKind kind() const override { return kind_; }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  void stop() override { stopped_ = true; }
  bool stopped() const override { return stopped_; }
  media::DeviceVideoFormat deviceFormat() const override { return format; }

  media::DeviceVideoFormat format;  // what deviceFormat() reports

 private:
  QString id_;
  media::MediaKind kind_;
  QString deviceId_;
  bool enabled_ = true;
  bool stopped_ = false;
};

class FakeStream : public media::MediaStream {
 public:
  FakeStream(QString id, std::vector<media::TrackPtr> tracks) : id_(std::move(id)), tracks_(std::move(tracks)) {}
  QString id() const override { return id_; }
  std::vector<media::TrackPtr> tracks() const override { return tracks_; }

 private:
  QString id_;
  std::vector<media::TrackPtr> tracks_;
};

// A capture stream with an audio track "mic-track" and/or a video track "cam-track".
// The tracks come from the devices named, when given.
inline std::shared_ptr<FakeStream> captureStream(bool audio, bool video, const QString& microphone = {},
                                                 const QString& camera = {}) {
  std::vector<media::TrackPtr> tracks;
  if (audio)
    tracks.push_back(std::make_shared<FakeTrack>(QStringLiteral("mic-track"), media::MediaKind::Audio, microphone));
  if (video)
    tracks.push_back(std::make_shared<FakeTrack>(QStringLiteral("cam-track"), media::MediaKind::Video, camera));
  return std::make_shared<FakeStream>(QStringLiteral("capture"), std::move(tracks));
}

}  // namespace zelvaro::test
