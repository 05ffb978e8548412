#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

#include "api_types.h"
#include "request_state.h"

namespace zelvaro {

// State and operations of the home screen: looking a meeting up by what the user typed, and keeping a created
// meeting's host key. The screen pushes the pre-join page when a meeting is found.
class HomeController : public RequestState {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit HomeController(QObject* parent = nullptr);

  // Validates the typed code or link and looks the meeting up (as open() does, once at a time).
  Q_INVOKABLE void join(const QString& text);
  // Looks up a canonical code or a meeting id; ignored while a look-up runs or its page shows.
  Q_INVOKABLE void open(const QString& code);
  // Acts once on what the program was started with (or a later start handed over), as join() would: looks its meeting
  // up or shows why it cannot. Returns the code for the field; empty when there is none.
  Q_INVOKABLE QString joinLaunched();
  // The page opened for a found meeting was closed or replaced.
  Q_INVOKABLE void pageFinished();
  // The code field changed: any message goes.
  Q_INVOKABLE void clearError();
  // Saves the host key of a meeting just created and returns its invite link.
  Q_INVOKABLE QString keepCreated(const zelvaro::CreatedMeeting& meeting);

 Q_SIGNALS:
  void meetingFound(const zelvaro::MeetingInfo& info);
  // A later start handed its arguments over: joinLaunched() has something to act on.
  void launched();

 private:
  QCoro::Task<> lookUp(QString code);
};

}  // namespace zelvaro
