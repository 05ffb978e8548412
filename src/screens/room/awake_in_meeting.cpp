/*
 * Follows the Meeting's changed signal and holds the display awake only in the Joined and
 * Reconnecting states; held_ makes hold and release alternate, and the destructor lets go of a
 * hold still taken.
 */
#include "awake_in_meeting.h"

namespace zelvaro {

AwakeInMeeting::AwakeInMeeting(Meeting& meeting, std::shared_ptr<DisplayAwake> display, QObject* parent)
    : QObject(parent), meeting_(&meeting), display_(std::move(display)) {
  connect(&meeting, &Meeting::changed, this, &AwakeInMeeting::follow);
  follow();
}

AwakeInMeeting::~AwakeInMeeting() {
  if (held_)
    display_->release();
}

void AwakeInMeeting::follow() {
  if (!display_)
    return;
  // A Meeting already destroyed counts as ended, so the hold is released.
  const Meeting::Status status = meeting_ ? meeting_->status() : Meeting::Status::Ended;
  const bool wanted = status == Meeting::Status::Joined || status == Meeting::Status::Reconnecting;
  if (wanted == held_)
    return;
  held_ = wanted;
  if (held_)
    display_->hold(QStringLiteral("In a meeting"));
  else
    display_->release();
}

}  // namespace zelvaro
