// Screen sharing: one screen or window captured through the media engine and published as the "screen" producer.
#include <QPointer>

#include "attempt_guard.h"
#include "logging.h"
#include "meeting.h"

namespace zelvaro {

namespace {

QString screenSource() {
  return QStringLiteral("screen");
}

// One layer at up to 1.5 Mbit/s with three temporal layers: shared text must stay sharp, not scale down.
QJsonArray screenEncodings() {
  return {QJsonObject{{QStringLiteral("maxBitrate"), 1500000},
                      {QStringLiteral("scalabilityMode"), QStringLiteral("L1T3")}}};
}

QJsonObject closeProducerData(const QString& producerId) {
  return {{QStringLiteral("producerId"), producerId}};
}

// Runs its action when the scope ends, also when a coroutine ends by a failure.
class AtScopeEnd {
 public:
  explicit AtScopeEnd(std::function<void()> action) : action_(std::move(action)) {}
  ~AtScopeEnd() { action_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  std::function<void()> action_;
};

}  // namespace

QCoro::Task<> Meeting::startScreenShare(media::DesktopSource source) {
  // One share at a time; a second start while the first is still opening would leave a capture nobody stops.
  if (sharing_ || shareStarting_ || !sendTransport_)
    co_return;
  if (!capture_)
    throw media::MediaError(QStringLiteral("Screen sharing is not available."));
  const AttemptGuard guard(this);
  const int stops = shareStops_;
  shareStarting_ = true;
  const AtScopeEnd started([self = QPointer(this)] {
    if (self)
      self->shareStarting_ = false;
  });

  const media::StreamPtr stream = co_await capture_->openDisplay(source.id);
  // The connection went or the user stopped while the display opened: nothing would ever stop this capture.
  if (!guard.current() || shareStops_ != stops) {
    stream->stopAll();
    co_return;
  }
  // A capture left over from a start whose producing failed is replaced, not orphaned.
  if (screenStream_)
    screenStream_->stopAll();
  screenStream_ = stream;
  co_await _waitReady(sendTransport_);
  guard.check();
  if (shareStops_ != stops)
    co_return;
  if (!co_await _produceShare(stream, stops))
    co_return;
  sharing_ = true;
  _changed();
}

QCoro::Task<bool> Meeting::_produceShare(media::StreamPtr stream, int stops) {
  const media::TrackPtr track = stream->firstOf(media::MediaKind::Video);
  if (!track)
    throw media::MediaError(QStringLiteral("The screen capture has no picture."));
  const sfu::ProducerPtr producer = co_await _produce(track, stream, screenSource(), QJsonObject(), screenEncodings());
  if (shareStops_ != stops) {
    // Stopped while the producer was on its way: the server must not keep sending it.
    producer->close();
    co_await _tell(signaling_, QStringLiteral("closeProducer"), closeProducerData(producer->id()));
    co_return false;
  }
  producers_[screenSource()] = producer;
  co_return true;
}

QCoro::Task<> Meeting::_restoreShare() {
  if (!sharing_ || !screenStream_ || producers_.contains(screenSource()))
    co_return;
  const AttemptGuard guard(this);
  const int stops = shareStops_;
  bool failed = false;
  try {
    co_await _produceShare(screenStream_, stops);
  } catch (const AttemptAbandoned&) {
    // The connection went again; the next one tries again.
    co_return;
  } catch (const std::exception& e) {
    qCInfo(lcCore) << "the screen share could not be sent again:" << e.what();
    failed = true;
  }
  if (!failed || !guard.current() || shareStops_ != stops)
    co_return;
  // Never a share button that says "sharing" while nobody receives the screen.
  co_await stopScreenShare();
  _flash(QStringLiteral("Screen sharing stopped: it couldn't be resumed after the connection dropped"));
}

QCoro::Task<> Meeting::stopScreenShare() {
  ++shareStops_;
  const auto entry = producers_.extract(screenSource());
  if (screenStream_)
    std::exchange(screenStream_, nullptr)->stopAll();
  sharing_ = false;
  _changed();
  if (entry.empty())
    co_return;
  const sfu::ProducerPtr producer = entry.mapped();
  producer->close();
  co_await _tell(signaling_, QStringLiteral("closeProducer"), closeProducerData(producer->id()));
}

}  // namespace zelvaro
