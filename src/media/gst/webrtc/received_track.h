#pragma once

#include <QObject>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "gst_ptr.h"
#include "lip_sync.h"
#include "media.h"
#include "media_bridge.h"
#include "track_output.h"
#include "video_frames.h"

namespace zelvaro::media::gst {

// A track received from the server: its own pipeline takes the RTP of one consumer through an appsrc, depacketises
// and decodes it into a tee named "out", where players and views attach like they do to a capture track.
class ReceivedTrack : public QObject, public MediaTrack, public VideoFrameSource, public TrackOutput {
  Q_OBJECT

 public:
  // `mimeType` is the consumer's codec ("video/VP8", "audio/opus", "video/H264"); throws MediaError when this
  // machine cannot decode it.
  ReceivedTrack(MediaKind kind, const QString& mimeType);
  ~ReceivedTrack() override;

  QString id() const override { return id_; }
  MediaKind kind() const override { return kind_; }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override;
  void stop() override;
  bool stopped() const override { return !pipeline_; }
  VideoFrameHub* videoFrames() override;
  GstElement* pipeline() const override { return pipeline_.get(); }

  // Where the consumer's RTP enters.
  GstElement* input() const { return input_; }
  // Packets handed to the track so far (before a gate holds any back), and decoded buffers: together they tell a
  // stream that never came from one that came and could not be shown.
  quint64 arrived() const { return *arrived_; }
  quint64 decoded() const { return decoded_; }
  // Called on a streaming thread when the decoder needs a keyframe, at most twice a second; the request cannot cross
  // the bridge itself.
  void onKeyFrameWanted(std::function<void()> request);
  // What the bridge into `input()` runs each packet through: for VP8, the gate that keeps undecodable pictures out.
  MediaBridge::Filter inputFilter() const;
  // Off: VP8 packets are dropped before the gate, so nothing is decoded. On again: the gate sees the gap, waits for
  // a keyframe and asks for one.
  void setDecoding(bool on) { decoding_->store(on); }

  // When packets are presented, for lip-sync: the newest ones since the last call (audio: each packet at the time it
  // is played, before any wait; video: each picture's last packet as it arrives).
  std::vector<PresentedPacket> takePresented();
  // How much longer than its own timing the track is presented, to stay with its sender's other stream.
  void setPresentationWait(std::chrono::milliseconds wait);
  std::chrono::milliseconds presentationWait() const { return presentation_->wait; }
  // Audio: the delay its playout adds for the jitter of arrivals.
  std::chrono::milliseconds jitterDelay() const { return presentation_->jitterDelay; }

  // Shared with the streaming threads' probes.
  struct Presentation {
    static constexpr std::size_t kMostPresented = 100;
    std::mutex lock;
    std::vector<PresentedPacket> packets;
    std::atomic<std::chrono::milliseconds> wait{};
    std::atomic<std::chrono::milliseconds> jitterDelay{};
    void note(quint32 rtpTime, qint64 localNs);
    GstClockTime waitNs() const { return GstClockTime(wait.load().count()) * GST_MSECOND; }
  };

 private:
  QString id_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
  MediaKind kind_;
  GstPtr<GstElement> pipeline_;
  GstElement* input_ = nullptr;
  std::unique_ptr<VideoFrameHub> frames_;
  std::atomic<bool> enabled_ = true;
  std::shared_ptr<std::atomic<quint64>> arrived_ = std::make_shared<std::atomic<quint64>>(0);
  std::shared_ptr<std::atomic<bool>> decoding_ = std::make_shared<std::atomic<bool>>(true);
  std::atomic<quint64> decoded_ = 0;
  struct KeyFrameAsk;
  std::shared_ptr<KeyFrameAsk> ask_;
  bool gated_ = false;
  std::shared_ptr<Presentation> presentation_ = std::make_shared<Presentation>();
  GstPtr<GstElement> presenter_;  // video: the element holding pictures back
};

// Whether this machine can decode the codec.
bool canDecode(const QString& mimeType);

}  // namespace zelvaro::media::gst
