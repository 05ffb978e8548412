#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <optional>

#include "display_awake.h"

namespace zelvaro {

// The display kept on through org.freedesktop.ScreenSaver's Inhibit and UnInhibit on a D-Bus connection. Calls are
// asynchronous and one at a time, so that a hold and a release in quick succession end released; the server drops
// what a connection held when it closes, so a crash leaves nothing held.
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

  QDBusConnection bus_;
  bool wanted_ = false;
  QString reason_;
  std::optional<uint> cookie_;  // the server's token of the inhibition held now
  bool settling_ = false;
};

}  // namespace zelvaro
