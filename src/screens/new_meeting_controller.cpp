/*
 * Creates one meeting as a detached task: busy and error are set around the service call, and the
 * created meeting is announced only if the sheet was not discarded while the call ran.
 */
#include "new_meeting_controller.h"

#include <QPointer>

#include "api.h"
#include "app_settings.h"
#include "detached.h"
#include "screen_errors.h"
#include "screen_timings.h"

namespace zelvaro {

NewMeetingController::NewMeetingController(QObject* parent)
    : RequestState(parent), server_(AppSettings::instance()->server()) {}

void NewMeetingController::create(const QString& title, const QString& passcode) {
  runDetached(run(title.trimmed(), passcode.trimmed()), "meeting creation");
}

QCoro::Task<> NewMeetingController::run(QString title, QString passcode) {
  setBusy(true);
  setError(QString());
  QPointer<NewMeetingController> self(this);
  const Api api(server_, screenTimings());
  std::optional<CreatedMeeting> meeting;
  QString failure;
  try {
    meeting = co_await api.createMeeting(title, passcode);
  } catch (...) {
    failure = messageOfCurrentException();
  }
  // The controller may have been destroyed while the request ran; nothing of it is touched then.
  if (!self)
    co_return;
  if (!meeting) {
    setError(failure);
    co_return setBusy(false);
  }
  if (!discarded_)
    Q_EMIT created(*meeting);
}

}  // namespace zelvaro
