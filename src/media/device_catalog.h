#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "media.h"

namespace zelvaro::media {

// The cameras, microphones and speakers present, kept up to date as devices come and go, and the choice of speaker.
class DeviceCatalog {
 public:
  // Ends a listener's calls when the last copy goes.
  using Subscription = std::shared_ptr<void>;

  virtual ~DeviceCatalog() = default;
  // Present now, the system's default first where it says which that is.
  virtual std::vector<DeviceEntry> devices(DeviceRole role) = 0;
  // Received audio and the sounds play there from now on; the system default for an empty id or one not present.
  virtual void useSpeaker(const QString& id) = 0;
  // Plays beside the meeting's audio; a sound still playing gives way.
  virtual void playSound(Sound sound) = 0;

  // `handler` runs on the UI thread after each change of the lists.
  Subscription onChange(std::function<void()> handler) {
    auto listener = std::make_shared<std::function<void()>>(std::move(handler));
    listeners_.push_back(listener);
    return listener;
  }

 protected:
  void notifyChanged() {
    std::erase_if(listeners_, [](const auto& listener) { return listener.expired(); });
    // A copy: a listener may subscribe or let go while the others are called.
    const auto listeners = listeners_;
    for (const auto& weak : listeners)
      if (const auto listener = weak.lock())
        (*listener)();
  }

 private:
  std::vector<std::weak_ptr<std::function<void()>>> listeners_;
};

}  // namespace zelvaro::media
