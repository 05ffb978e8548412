#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

#include "api_types.h"
#include "request_state.h"

namespace zelvaro {

// State and operation of the new-meeting sheet. Made when the sheet opens, with the server address of that moment;
// once discarded (the sheet closed) a creation still under way reports nothing.
class NewMeetingController : public RequestState {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit NewMeetingController(QObject* parent = nullptr);

  // Creates the meeting with the trimmed name and passcode.
  Q_INVOKABLE void create(const QString& title, const QString& passcode);
  Q_INVOKABLE void discard() { discarded_ = true; }

 Q_SIGNALS:
  void created(const zelvaro::CreatedMeeting& meeting);

 private:
  QCoro::Task<> run(QString title, QString passcode);

  QString server_;
  bool discarded_ = false;
};

}  // namespace zelvaro
