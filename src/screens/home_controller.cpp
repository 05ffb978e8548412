#include "home_controller.h"

#include <QPointer>

#include "api.h"
#include "app_settings.h"
#include "detached.h"
#include "launch_request.h"
#include "meeting_code.h"
#include "screen_errors.h"
#include "screen_timings.h"

namespace zelvaro {

HomeController::HomeController(QObject* parent) : RequestState(parent) {
  connect(&LaunchRequests::instance(), &LaunchRequests::kept, this, &HomeController::launched);
}

void HomeController::join(const QString& text) {
  if (busy())
    return;
  const std::optional<QString> code = normalizeCode(text);
  if (!code)
    return setError(QStringLiteral("Enter the 10-letter meeting code or paste the link."));
  open(*code);
}

void HomeController::open(const QString& code) {
  // One look-up at a time: a second Enter or click while one runs (or its page shows) would open a second page, and
  // with it the camera and microphone a second time.
  if (busy())
    return;
  setBusy(true);
  runDetached(lookUp(code), "meeting look-up");
}

QString HomeController::joinLaunched() {
  const LaunchRequest request = takeLaunchRequest();
  if (request.code)
    open(*request.code);
  else if (!request.error.isEmpty())
    setError(request.error);
  return request.code.value_or(QString());
}

QCoro::Task<> HomeController::lookUp(QString code) {
  QPointer<HomeController> self(this);
  const Api api(AppSettings::instance()->server(), screenTimings());
  std::optional<QString> failure;
  std::optional<MeetingInfo> info;
  try {
    info = co_await api.getMeeting(code);
  } catch (...) {
    failure = messageOfCurrentException();
  }
  if (!self)
    co_return;  // the screen is gone
  if (info) {
    // Busy stays on while the pre-join page is shown; pageFinished() ends it.
    Q_EMIT meetingFound(*info);
    co_return;
  }
  setError(*failure);
  setBusy(false);
}

void HomeController::pageFinished() {
  setBusy(false);
}

void HomeController::clearError() {
  setError(QString());
}

QString HomeController::keepCreated(const CreatedMeeting& meeting) {
  // The service that created it: the sheet took the current server when it opened, and while the modal sheet is
  // open (a late creation reports nothing once it closes) the server dialog cannot change it.
  const QString server = AppSettings::instance()->server();
  AppSettings::instance()->settings().setHostKey(server, meeting.id, meeting.hostKey);
  return inviteLink(server, meeting.id);
}

}  // namespace zelvaro
