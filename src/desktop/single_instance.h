#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace zelvaro {

// One running program per user and settings file. The first start listens at an address private to the user; a
// later start hands its arguments (a "zelvaro:" link, or nothing) to it and ends, and the first one raises its window
// and acts on them. Two programs writing one settings file from their own memory would each lose the other's changes.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // Where the instance listens and the lock file that makes two starts at once take turns.
  struct Place {
    QString address;
    QString lockFile;
  };
  // The place for the settings file at `settingsFile`, private to the current user: on Linux a socket in the user's
  // runtime folder (mode 0700), on Windows a pipe open to the user alone.
  static Place placeFor(const QString& settingsFile);

  explicit SingleInstance(Place place, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Hands `arguments` to the instance listening at the place and returns true once it confirmed them: this start is
  // to end. Otherwise this one listens for later starts from now on (replacing an address left by a program that
  // ended without removing it) and returns false; when it cannot listen, it says so in a debug line and runs alone.
  bool handOffOrListen(const QStringList& arguments, int timeoutMs = 5000);

 Q_SIGNALS:
  // A later start's arguments, after it was told they arrived.
  void argumentsReceived(const QStringList& arguments);

 private:
  // A name for the settings file, the same in every start: "zelvaro-" and a digest of its absolute path.
  static QString nameFor(const QString& settingsFile);
  // Lets the running instance bring its window to the front when a later start asks it to (Windows refuses that to
  // a program in the background unless the one in front allows it).
  static void letRunningInstanceComeForward();

  bool handOff(const QStringList& arguments, int timeoutMs);
  bool listen();
  void accept();
  void read(QLocalSocket* socket);

  Place place_;
  QLocalServer* server_ = nullptr;
};

}  // namespace zelvaro
