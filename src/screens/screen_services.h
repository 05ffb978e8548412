#pragma once

#include <functional>
#include <memory>

#include "desktop_notifier.h"
#include "device_catalog.h"
#include "display_awake.h"
#include "media.h"
#include "meeting.h"

namespace zelvaro {

// What the screens need from the media side, provided by the entry (the real engine) or by tests (fakes). Both are set
// before the pre-join screen can be reached: the home screen opens it only when the entry gives it the page.
struct ScreenServices {
  // Builds a Meeting with the named arguments of a join; the SFU client behind it is the provider's.
  using MeetingFactory =
      std::function<std::unique_ptr<Meeting>(Meeting::PassFetcher, media::StreamPtr, bool micOn, bool camOn)>;

  std::shared_ptr<media::CaptureSource> capture;
  std::shared_ptr<media::DeviceCatalog> devices;  // null where nothing lists devices: no choice is offered
  MeetingFactory makeMeeting;
  // The desktop's notifier, asked for when a room opens (null or unset: no notifications).
  std::function<std::shared_ptr<DesktopNotifier>()> notifier;
  // What keeps the display on during a meeting, asked for when a room opens (null or unset: the display may sleep).
  std::function<std::shared_ptr<DisplayAwake>()> displayAwake;

  static ScreenServices& current();
};

}  // namespace zelvaro
