#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "media_error.h"

namespace zelvaro::media {

enum class MediaKind { Audio, Video };

// "audio" or "video", as the SFU wire format spells a kind.
inline QString kindName(MediaKind kind) {
  return kind == MediaKind::Audio ? QStringLiteral("audio") : QStringLiteral("video");
}

// What a device is chosen for.
enum class DeviceRole { Camera, Microphone, Speaker };

// The short sounds played beside the meeting's audio: the speaker check, and the cues of someone joining or leaving
// and of a chat message.
enum class Sound { Test, Joined, Left, Message };

// A device present now, as a list of choices shows it.
struct DeviceEntry {
  QString id;  // stable across runs: what a stored choice keeps
  QString name;
};

// How a camera really sends its pictures, as negotiated with the device (not as asked); zero where unknown.
struct DeviceVideoFormat {
  int width = 0;
  int height = 0;
  double frameRate = 0;
  bool mjpeg = false;  // JPEG pictures, decoded here
};

// "1280 × 720, 30 fps, MJPEG"; empty when the size is unknown.
inline QString formatText(const DeviceVideoFormat& format) {
  if (format.width <= 0 || format.height <= 0)
    return {};
  QString text = QStringLiteral("%1 × %2").arg(format.width).arg(format.height);
  if (format.frameRate > 0)
    text += QStringLiteral(", %1 fps").arg(format.frameRate, 0, 'g', 4);
  return format.mjpeg ? text + QStringLiteral(", MJPEG") : text;
}

// One captured or received track. Disabling keeps the source open and sends silence or black; stopping releases it.
class MediaTrack {
 public:
  virtual ~MediaTrack() = default;
  virtual QString id() const = 0;
  virtual MediaKind kind() const = 0;
  virtual bool enabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual void stop() = 0;
  virtual bool stopped() const = 0;
  // The capture device it comes from (the id a device list gives); empty for anything else.
  virtual QString deviceId() const { return {}; }
  // The loudness of the last moment, 0 (silence) to 1 (full scale), for a level meter; 0 where nobody measures it.
  virtual double level() const { return 0; }
  // A camera's format as its device sends it; unknown for anything else.
  virtual DeviceVideoFormat deviceFormat() const { return {}; }

  // Called once, on the UI thread, when the track ends by itself (its device went away); never after stop().
  void onEnded(std::function<void()> handler) { endedHandler_ = std::move(handler); }

 protected:
  void notifyEnded() const {
    if (endedHandler_)
      endedHandler_();
  }

 private:
  std::function<void()> endedHandler_;
};

using TrackPtr = std::shared_ptr<MediaTrack>;

// A group of tracks shown or sent together: a camera and microphone capture, a screen capture, a received consumer.
class MediaStream {
 public:
  virtual ~MediaStream() = default;
  virtual QString id() const = 0;
  virtual std::vector<TrackPtr> tracks() const = 0;

  std::vector<TrackPtr> tracksOf(MediaKind kind) const {
    std::vector<TrackPtr> found;
    for (const TrackPtr& track : tracks())
      if (track->kind() == kind)
        found.push_back(track);
    return found;
  }
  // The first track of that kind, or null.
  TrackPtr firstOf(MediaKind kind) const {
    const std::vector<TrackPtr> found = tracksOf(kind);
    return found.empty() ? nullptr : found.front();
  }
  void stopAll() const {
    for (const TrackPtr& track : tracks())
      track->stop();
  }
};

using StreamPtr = std::shared_ptr<MediaStream>;

// A fixed set of tracks under a fresh id.
class FixedStream : public MediaStream {
 public:
  explicit FixedStream(std::vector<TrackPtr> tracks)
      : id_(QUuid::createUuid().toString(QUuid::WithoutBraces)), tracks_(std::move(tracks)) {}
  QString id() const override { return id_; }
  std::vector<TrackPtr> tracks() const override { return tracks_; }

 private:
  QString id_;
  std::vector<TrackPtr> tracks_;
};

// `stream`'s tracks with `track` in the place of the first of `kind` (added when there was none, that one left out for
// a null `track`), as a new stream.
inline StreamPtr withTrack(const StreamPtr& stream, MediaKind kind, const TrackPtr& track) {
  std::vector<TrackPtr> tracks = stream ? stream->tracks() : std::vector<TrackPtr>{};
  const auto same =
      std::find_if(tracks.begin(), tracks.end(), [kind](const TrackPtr& kept) { return kept->kind() == kind; });
  if (same != tracks.end() && track)
    *same = track;
  else if (same != tracks.end())
    tracks.erase(same);
  else if (track)
    tracks.push_back(track);
  return std::make_shared<FixedStream>(std::move(tracks));
}

// What a user-media capture asks for, as plain values; the defaults are the pre-join preview's request. An empty
// device id means the system default, a zero size or frame rate the device's own.
struct CaptureConstraints {
  bool audio = true;
  bool video = true;
  QString audioDeviceId;
  QString videoDeviceId;
  bool echoCancellation = true;
  bool noiseSuppression = true;
  bool autoGainControl = true;
  QString facingMode = QString::fromLatin1("user");  // or "environment"; desktop cameras face the user
  int width = 1280;
  int height = 720;
  int frameRate = 24;
};

// A screen or window that can be captured.
struct DesktopSource {
  QString id;
  QString name;
  bool isWindow = false;
};

// A still picture: 32-bit pixels, bytes B, G, R and one unused, row after row without padding; empty for none.
struct Still {
  int width = 0;
  int height = 0;
  QByteArray pixels;
  bool isNull() const { return pixels.isEmpty(); }
};

// The capture side of the media engine. Every operation fails with MediaError when the device cannot be opened.
class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  virtual QCoro::Task<StreamPtr> openUserMedia(CaptureConstraints constraints) = 0;
  virtual QCoro::Task<std::vector<DesktopSource>> desktopSources() = 0;
  virtual QCoro::Task<StreamPtr> openDisplay(QString sourceId) = 0;
  // What the source shows now, scaled to fit maxWidth × maxHeight with its shape kept; null when it cannot be taken
  // (the source is gone or shows nothing).
  virtual QCoro::Task<Still> stillOf(QString sourceId, int maxWidth, int maxHeight) = 0;
};

// Draws the video of one stream into a view. Initialise before setting a source; release before dropping it.
class VideoRenderer {
 public:
  virtual ~VideoRenderer() = default;
  virtual QCoro::Task<> initialise() = 0;
  // Shows the stream's first video track, or nothing for null; the stream already shown costs nothing.
  virtual void setSource(StreamPtr stream) = 0;
  virtual QCoro::Task<> release() = 0;
};

}  // namespace zelvaro::media
