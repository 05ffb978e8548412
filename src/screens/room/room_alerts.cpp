/*
 * Turns a Meeting's join, leave and message signals into sounds and desktop notifications through
 * the given Outputs, reading the user's alert settings at each event. notified_ remembers a shown
 * notification so that window activation or destruction withdraws it, and lastSound_ spaces the
 * sounds out.
 */
#include "room_alerts.h"

#include "app_settings.h"

namespace zelvaro {

namespace {

bool on(Settings::Alert alert) {
  return AppSettings::instance()->settings().alertOn(alert);
}

}  // namespace

RoomAlerts::RoomAlerts(Meeting& meeting, Outputs outputs, QObject* parent)
    : QObject(parent), meeting_(&meeting), outputs_(std::move(outputs)) {
  connect(&meeting, &Meeting::personJoined, this, [this] { play(media::Sound::Joined); });
  connect(&meeting, &Meeting::personLeft, this, [this] { play(media::Sound::Left); });
  connect(&meeting, &Meeting::messageReceived, this, &RoomAlerts::onMessage);
  // The callback holds a QPointer because the notifier may call it after this object is gone; the
  // destructor also clears it.
  if (outputs_.notifier)
    outputs_.notifier->onOpened([self = QPointer(this)] {
      if (self)
        Q_EMIT self->messageOpened();
    });
}

RoomAlerts::~RoomAlerts() {
  if (!outputs_.notifier)
    return;
  outputs_.notifier->onOpened({});
  // A notification must not outlive the room it points into.
  if (notified_)
    outputs_.notifier->withdraw();
}

void RoomAlerts::windowActivated() {
  if (notified_ && outputs_.notifier)
    outputs_.notifier->withdraw();
  notified_ = false;
}

void RoomAlerts::play(media::Sound sound) {
  if (!outputs_.sounds || !on(Settings::Alert::Sounds))
    return;
  const auto now = outputs_.now();
  // Example: sounds due at 0 ms and 1000 ms play once, since the second falls within the gap; one
  // due at 1600 ms plays again.
  if (lastSound_ && now - *lastSound_ < kSoundGap)
    return;
  lastSound_ = now;
  outputs_.sounds->playSound(sound);
}

void RoomAlerts::onMessage(const ChatMessage& message) {
  // Without a windowActive probe the window counts as active, so a message then gives no desktop
  // notification.
  const bool active = !outputs_.windowActive || outputs_.windowActive();
  if (!active || !meeting_ || !meeting_->chatOpen())
    play(media::Sound::Message);
  if (active || !outputs_.notifier || !meeting_ || !on(Settings::Alert::MessageNotifications))
    return;
  const QString title =
      meeting_->title().isEmpty() ? message.name : message.name + QStringLiteral(" in ") + meeting_->title();
  outputs_.notifier->show(title, message.text);
  notified_ = true;
}

}  // namespace zelvaro
