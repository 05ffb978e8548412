#include "new_meeting_controller.h"

#include <QPointer>

#include "api.h"
#include "app_settings.h"
#include "detached.h"
#include "screen_errors.h"
#include "screen_timings.h"

namespace zelvaro {

NewMeetingController::NewMeetingController(QObject* parent)
    : QObject(parent), server_(AppSettings::instance()->server()) {}

void NewMeetingController::create(const QString& title, const QString& passcode) {
  runDetached(run(title.trimmed(), passcode.trimmed()), "meeting creation");
}

QCoro::Task<> NewMeetingController::run(QString title, QString passcode) {
  setState(true, QString());
  QPointer<NewMeetingController> self(this);
  const Api api(server_, screenTimings());
  std::optional<CreatedMeeting> meeting;
  QString failure;
  try {
    meeting = co_await api.createMeeting(title, passcode);
  } catch (...) {
    failure = messageOfCurrentException();
  }
  if (!self)
    co_return;
  if (!meeting)
    co_return setState(false, failure);
  if (!discarded_)
    Q_EMIT created(*meeting);
}

void NewMeetingController::setState(bool busy, const QString& error) {
  if (busy_ != busy) {
    busy_ = busy;
    Q_EMIT busyChanged();
  }
  if (error_ != error) {
    error_ = error;
    Q_EMIT errorChanged();
  }
}

}  // namespace zelvaro
