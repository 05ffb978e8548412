#pragma once

#include <QObject>
#include <QString>

namespace zelvaro {

// The state a screen shows around one request to the service: busy while it runs, and the message it failed with.
class RequestState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)

 public:
  using QObject::QObject;

  bool busy() const { return busy_; }
  QString error() const { return error_; }

 Q_SIGNALS:
  void busyChanged();
  void errorChanged();

 protected:
  void setBusy(bool busy);
  void setError(const QString& error);

 private:
  bool busy_ = false;
  QString error_;
};

}  // namespace zelvaro
