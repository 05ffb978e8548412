#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <optional>

#include "display_awake.h"

namespace zelvaro {

// The display kept on through org.freedesktop.ScreenSaver's Inhibit and UnInhibit on a D-Bus connection, or where no
// screen saver answers (GNOME), through the desktop portal's org.freedesktop.portal.Inhibit (its request closed to
// release). Calls are asynchronous and one at a time, so that a hold and a release in quick succession end released;
// both servers drop what a connection held when it closes, so a crash leaves nothing held.
class ScreenSaverInhibitor : public QObject, public DisplayAwake {
  Q_OBJECT

 public:
  explicit ScreenSaverInhibitor(QDBusConnection bus, QObject* parent = nullptr);
  ~ScreenSaverInhibitor() override;

  void hold(const QString& reason) override;
  void release() override;

 private:
  // Brings the server to what is wanted; a refused Inhibit ends the attempt until the next hold.
  QCoro::Task<> _settle();

  // The screen saver's cookie, or else the portal's request.
  struct Inhibition {
    std::optional<uint> cookie;
    QDBusObjectPath request;
  };
  QDBusMessage releaseCall(const Inhibition& inhibition) const;

  QDBusConnection bus_;
  bool wanted_ = false;
  QString reason_;
  std::optional<Inhibition> held_;
  bool settling_ = false;
};

}  // namespace zelvaro
