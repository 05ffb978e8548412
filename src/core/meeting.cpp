/*
 * Sets up a Meeting's state and timers, and holds small helpers for chat visibility, change
 * notification and person lookup. Disposal and destruction both call leave(), but in opposite
 * order relative to silencing notifications.
 */
#include "meeting.h"

namespace zelvaro {

Meeting::Meeting(PassFetcher fetchPass, media::StreamPtr localStream, bool micOn, bool camOn,
                 std::shared_ptr<sfu::Client> sfu, Timings timings, QObject* parent)
    : Meeting(std::move(fetchPass), std::move(localStream), micOn, camOn, std::move(sfu), nullptr, std::move(timings),
              parent) {}

Meeting::Meeting(PassFetcher fetchPass, media::StreamPtr localStream, bool micOn, bool camOn,
                 std::shared_ptr<sfu::Client> sfu, std::shared_ptr<media::CaptureSource> capture, Timings timings,
                 QObject* parent)
    : QObject(parent),
      fetchPass_(std::move(fetchPass)),
      localStream_(std::move(localStream)),
      sfu_(std::move(sfu)),
      capture_(std::move(capture)),
      timings_(std::move(timings)) {
  // A device starts on only when asked and the local stream has a track of that kind; a null
  // stream leaves both off.
  micOn_ = micOn && localStream_ && localStream_->firstOf(media::MediaKind::Audio);
  camOn_ = camOn && localStream_ && localStream_->firstOf(media::MediaKind::Video);
  linkPoll_.callOnTimeout(this, &Meeting::_pollLinks);
  layerDebounce_.setSingleShot(true);
  layerDebounce_.setInterval(timings_.layerDebounce);
  layerDebounce_.callOnTimeout(this, &Meeting::_applyDemands);
  reactionExpiry_.setSingleShot(true);
  reactionExpiry_.setTimerType(Qt::PreciseTimer);
  reactionExpiry_.callOnTimeout(this, &Meeting::_expireReactions);
}

Meeting::~Meeting() {
  // Set before leave(), so nothing leave() changes is announced from an object being destroyed.
  disposed_ = true;
  leave();
}

void Meeting::dispose() {
  // Here leave() runs first, so its final changes still reach listeners before changed is
  // disconnected.
  leave();
  disposed_ = true;
  disconnect(this, &Meeting::changed, nullptr, nullptr);
}

void Meeting::setChatOpen(bool open) {
  chatOpen_ = open;
  // Closing the chat keeps the unread count and emits nothing; opening it clears the count.
  if (!open)
    return;
  unread_ = 0;
  _changed();
}

void Meeting::_changed() {
  if (!disposed_)
    Q_EMIT changed();
}

Person* Meeting::_person(const QString& peerId) {
  for (Person& person : people_)
    if (person.id == peerId)
      return &person;
  // Null when no person has that id.
  return nullptr;
}

}  // namespace zelvaro
