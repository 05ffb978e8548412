#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace zelvaro {

// What the program was started with: a meeting to open, or why its arguments name none; neither without arguments.
struct LaunchRequest {
  std::optional<QString> code;  // canonical
  QString error;
};

// Reads the command line less the program's path: nothing, or one meeting code, invite link or "zelvaro:" link, as
// the home screen's field reads it (only the code is taken from a link).
LaunchRequest launchRequestFrom(const QStringList& arguments);

// Keeps the request of this start, or of a later start handed over to this one, for the home screen, which takes it
// once; a later one replaces one not taken yet.
void setLaunchRequest(LaunchRequest request);
LaunchRequest takeLaunchRequest();

// Tells the home screen that a request was kept.
class LaunchRequests : public QObject {
  Q_OBJECT

 public:
  static LaunchRequests& instance();

 Q_SIGNALS:
  void kept();
};

}  // namespace zelvaro
