#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

#include "api_types.h"

namespace zelvaro {

// State and operation of the new-meeting sheet. Made when the sheet opens, with the server address of that moment;
// once discarded (the sheet closed) a creation still under way reports nothing.
class NewMeetingController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)

 public:
  explicit NewMeetingController(QObject* parent = nullptr);

  bool busy() const { return busy_; }
  QString error() const { return error_; }

  // Creates the meeting with the trimmed name and passcode.
  Q_INVOKABLE void create(const QString& title, const QString& passcode);
  Q_INVOKABLE void discard() { discarded_ = true; }

 Q_SIGNALS:
  void busyChanged();
  void errorChanged();
  void created(const zelvaro::CreatedMeeting& meeting);

 private:
  QCoro::Task<> run(QString title, QString passcode);
  void setState(bool busy, const QString& error);

  QString server_;
  bool busy_ = false;
  bool discarded_ = false;
  QString error_;
};

}  // namespace zelvaro
