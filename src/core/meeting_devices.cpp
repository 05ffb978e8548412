// Changing the own camera or microphone during a visit, without leaving the others' view.
#include "attempt_guard.h"
#include "logging.h"
#include "meeting.h"

namespace zelvaro {

using media::MediaKind;

QCoro::Task<> Meeting::useLocalStream(media::StreamPtr stream) {
  const media::StreamPtr previous = std::exchange(localStream_, std::move(stream));
  const media::StreamPtr next = localStream_;
  std::vector<QString> toPause;
  std::vector<std::pair<QString, media::TrackPtr>> toPublish;
  for (const MediaKind kind : {MediaKind::Audio, MediaKind::Video}) {
    const QString source = kind == MediaKind::Audio ? QStringLiteral("mic") : QStringLiteral("cam");
    bool& on = kind == MediaKind::Audio ? micOn_ : camOn_;
    const media::TrackPtr before = previous ? previous->firstOf(kind) : nullptr;
    const media::TrackPtr after = next ? next->firstOf(kind) : nullptr;
    // The same track object on both sides, or no track of the kind in either stream: nothing is
    // stopped and the producer is left alone.
    if (before == after)
      continue;
    if (before)
      before->stop();
    const auto running = producers_.find(source);
    // The kind is gone: only a producer that was sending is queued for pausing, and the flag goes
    // off either way.
    if (!after) {
      if (on && running != producers_.end())
        toPause.push_back(source);
      on = false;
      continue;
    }
    // The new track takes over the toggle's state, so a muted microphone stays muted under the
    // running producer.
    after->setEnabled(on);
    if (running == producers_.end()) {
      toPublish.emplace_back(source, after);
      continue;
    }
    try {
      running->second->replaceTrack(after);
    } catch (const media::MediaError& error) {
      // A refused replacement is shown as the banner, and the loop goes on with the other kind.
      qCWarning(lcCore) << "could not send the new" << source << "track:" << error.message;
      _flash(error.message);
    }
  }
  _changed();
  const AttemptGuard guard(this);
  // Pauses and publishes run only after the announcement, so the screen shows the new state at
  // once; the guard's check after each await ends this work once a newer attempt or a teardown
  // came.
  for (const QString& source : toPause) {
    co_await _pause(source);
    guard.check();
  }
  // Published only while joined; a visit still connecting publishes the whole stream once its transport is ready.
  if (status_ != Status::Joined || !sendTransport_)
    co_return;
  for (const auto& [source, track] : toPublish) {
    co_await _publishTrack(track, next, source);
    guard.check();
  }
}

}  // namespace zelvaro
