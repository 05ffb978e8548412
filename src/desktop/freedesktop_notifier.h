#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <optional>
#include <utility>

#include "desktop_notifier.h"

namespace zelvaro {

// Notifications through org.freedesktop.Notifications on a D-Bus connection. Every call is asynchronous: a slow or
// missing server never holds the UI thread, and a failure only logs.
class FreedesktopNotifier : public QObject, public DesktopNotifier {
  Q_OBJECT

 public:
  explicit FreedesktopNotifier(QDBusConnection bus, QObject* parent = nullptr);

  void show(const QString& title, const QString& body) override;
  void withdraw() override;

 private Q_SLOTS:
  void onActionInvoked(uint id, const QString& action);
  void onClosed(uint id, uint reason);

 private:
  // Sends what is pending, one call at a time, so that each message replaces the one the server put up last.
  QCoro::Task<> _send();

  QDBusConnection bus_;
  std::optional<std::pair<QString, QString>> pending_;  // title and body not sent yet
  bool sending_ = false;
  bool notifying_ = false;           // a Notify call waits for its reply
  std::optional<bool> takesMarkup_;  // asked once, on the first message
  uint shown_ = 0;                   // the server's id of the notification up now; 0 for none
  quint64 withdrawals_ = 0;
};

// The body as the server is to read it: servers that take markup read a subset of XML, in which the user's text must
// stay text.
QString notificationBody(const QString& text, bool serverTakesMarkup);

}  // namespace zelvaro
