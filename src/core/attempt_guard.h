#pragma once

#include <QPointer>

#include "meeting.h"
#include "user_error.h"

namespace zelvaro {

// Why a connection step stopped: the user left, the meeting ended, or the connection it belonged to was torn down.
class AttemptAbandoned : public UserError {
 public:
  AttemptAbandoned() : UserError(QStringLiteral("The connection attempt was abandoned.")) {}
};

// Taken when a connection step starts; after each wait it tells whether the step may still touch the Meeting.
class AttemptGuard {
 public:
  explicit AttemptGuard(Meeting* meeting) : meeting_(meeting), attempt_(meeting->attempt_) {}

  bool current() const {
    return meeting_ && !meeting_->leaving_ && meeting_->status_ != Meeting::Status::Ended &&
           meeting_->attempt_ == attempt_;
  }
  void check() const {
    if (!current())
      throw AttemptAbandoned();
  }
  int attempt() const { return attempt_; }

 private:
  QPointer<Meeting> meeting_;
  int attempt_;
};

}  // namespace zelvaro
