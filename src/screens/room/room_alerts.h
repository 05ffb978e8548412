#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

#include "desktop_notifier.h"
#include "device_catalog.h"
#include "meeting.h"

namespace zelvaro {

// Tells a user who may not be looking what happens in the meeting: a quiet sound when someone joins or leaves, and
// when a message comes while the chat is closed or the window is in the background; a desktop notification of the
// message while the window is in the background, withdrawn when the window comes back. Each can be turned off
// (Settings::Alert). Sounds come at most one per kSoundGap: a crowd arriving at once is one sound, not a drum roll.
class RoomAlerts : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kSoundGap{1500};

  // Where the alerts go and what they look at; a null output is simply not used.
  struct Outputs {
    std::shared_ptr<media::DeviceCatalog> sounds;
    std::shared_ptr<DesktopNotifier> notifier;
    std::function<bool()> windowActive;
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  };

  RoomAlerts(Meeting& meeting, Outputs outputs, QObject* parent = nullptr);
  ~RoomAlerts() override;

  // The window came to the front: a notification about it has done its job.
  void windowActivated();

 Q_SIGNALS:
  // The user opened the notification of a message: the chat is what they want to see.
  void messageOpened();

 private:
  void play(media::Sound sound);
  void onMessage(const ChatMessage& message);

  QPointer<Meeting> meeting_;
  Outputs outputs_;
  std::optional<std::chrono::steady_clock::time_point> lastSound_;
  bool notified_ = false;  // a notification of this meeting is up
};

}  // namespace zelvaro
