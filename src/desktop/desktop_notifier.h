#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace zelvaro {

// Shows a short message outside the program's window, the way the desktop shows them. Each message replaces the one
// this notifier showed before, so a busy chat is one notification, not a pile.
class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // `title` and `body` are plain text.
  virtual void show(const QString& title, const QString& body) = 0;
  // Removes what show() put up, if it is still there.
  virtual void withdraw() = 0;
  // `handler` runs when the user opens the notification shown last.
  void onOpened(std::function<void()> handler) { opened_ = std::move(handler); }

 protected:
  void notifyOpened() {
    if (opened_)
      opened_();
  }

 private:
  std::function<void()> opened_;
};

// The desktop's notifier where there is one this program can speak to (on Linux, the session bus's
// org.freedesktop.Notifications; on Windows, the notification area), else null.
std::shared_ptr<DesktopNotifier> systemDesktopNotifier();

}  // namespace zelvaro
