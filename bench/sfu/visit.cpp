/*
 * Assembles one Visit. The Meeting's pass fetcher stamps started_ just before the first join
 * request, and a changed handler stamps joined_ the first time the status is Joined. A
 * RemoteVideos follows the meeting, and a FrameWatch watches the own stream's video. joinedMs and
 * firstFrameMs measure from started_ to those stamps.
 */
#include "visit.h"

#include "api.h"
#include "json_lines.h"
#include "webrtc_client.h"

namespace zelvaro::bench {

namespace {

// The pass for one connection; the join clock starts right before the first REST request is sent.
QCoro::Task<JoinPass> fetchPass(QString server, QString code, QString name, std::optional<Clock::time_point>* started) {
  const Api api(server);
  // Only the first fetch sets the clock. Later fetches for reconnections leave it, so times count
  // from the very first request.
  if (!*started)
    *started = Clock::now();
  co_return co_await api.join(code, name, std::nullopt, QString());
}

std::unique_ptr<FrameWatch> watchVideo(const media::StreamPtr& stream) {
  const media::TrackPtr track = stream ? stream->firstOf(media::MediaKind::Video) : nullptr;
  auto* source = dynamic_cast<media::gst::VideoFrameSource*>(track.get());
  media::gst::VideoFrameHub* hub = source ? source->videoFrames() : nullptr;
  // Null when the stream has no video track or the track offers no frame hub.
  return hub ? std::make_unique<FrameWatch>(hub) : nullptr;
}

}  // namespace

Visit::Visit(const QString& server, const QString& code, const QString& name, media::gst::GstCaptureSource& capture,
             media::StreamPtr stream)
    : selfView_(watchVideo(stream)) {
  Meeting::PassFetcher fetch = [this, server, code, name] { return fetchPass(server, code, name, &started_); };
  meeting_ = std::make_unique<Meeting>(fetch, stream, true, true, media::gst::makeWebRtcClient(capture.playout()));
  // Using meeting_ as the context disconnects the handler when the meeting is destroyed. The
  // !joined_ check keeps the first join time.
  QObject::connect(meeting_.get(), &Meeting::changed, meeting_.get(), [this] {
    if (!joined_ && meeting_->status() == MeetingStatus::Joined)
      joined_ = Clock::now();
  });
  remotes_ = std::make_unique<RemoteVideos>(*meeting_);
}

Visit::~Visit() {
  // Leaves (the closed channel tells the server) and stops every track.
  meeting_->dispose();
}

QCoro::Task<> Visit::start() {
  co_await meeting_->start();
}

std::optional<double> Visit::since(std::optional<Clock::time_point> at) const {
  if (!started_ || !at)
    return std::nullopt;
  // Gives nullopt until both the start and the given moment exist.
  return round1(std::chrono::duration<double, std::milli>(*at - *started_).count());
}

std::optional<double> Visit::joinedMs() const {
  return since(joined_);
}

std::optional<double> Visit::firstFrameMs() const {
  return since(remotes_->firstFrame());
}

}  // namespace zelvaro::bench
