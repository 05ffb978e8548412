/*
 * Keeps the display awake over D-Bus by reconciling what callers want with what the server holds.
 * hold and release only record the wish in wanted_ and reason_, then start _settle unless one is
 * already running. _settle sends one call at a time until held_ matches wanted_. It tries the
 * screen saver's Inhibit first and falls back to the portal. releaseCall picks UnInhibit or the
 * portal request's Close depending on which of them granted the hold. The destructor sends that
 * release without waiting for it.
 */
#include "screen_saver_inhibitor.h"

#include <QCoroDBus>
#include <QDBusMessage>
#include <QPointer>

#include "detached.h"
#include "logging.h"

namespace zelvaro {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
constexpr uint kInhibitIdle = 8;  // the portal's flag for "the session going idle"
constexpr int kCallLimitMs = 5000;

QDBusMessage call(const QString& method, const QVariantList& arguments) {
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  message.setArguments(arguments);
  return message;
}

QDBusMessage portalInhibit(const QString& reason) {
  QDBusMessage message =
      QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Inhibit"));
  // The portal's arguments are a window identifier, the inhibit flags and an options map that
  // carries the reason.
  message.setArguments({QString(), kInhibitIdle, QVariantMap{{QStringLiteral("reason"), reason}}});
  return message;
}

}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
  // Sent without awaiting: the reply arrives after this object is gone.
  if (held_)
    bus_.asyncCall(releaseCall(*held_), kCallLimitMs);
}

QDBusMessage ScreenSaverInhibitor::releaseCall(const Inhibition& inhibition) const {
  // A cookie means the screen saver granted the hold; otherwise it is ended by closing the portal
  // request.
  if (inhibition.cookie)
    return call(QStringLiteral("UnInhibit"), {*inhibition.cookie});
  return QDBusMessage::createMethodCall(kPortalService, inhibition.request.path(), kRequestInterface,
                                        QStringLiteral("Close"));
}

void ScreenSaverInhibitor::hold(const QString& reason) {
  // A repeated hold keeps the first reason and starts nothing.
  if (wanted_)
    return;
  wanted_ = true;
  reason_ = reason;
  // A running _settle rereads wanted_ after each call, so it takes this change up; a second loop
  // would send calls side by side.
  if (!settling_)
    runDetached(_settle(), "keeping the display on");
}

void ScreenSaverInhibitor::release() {
  wanted_ = false;
  if (!settling_)
    runDetached(_settle(), "letting the display sleep");
}

QCoro::Task<> ScreenSaverInhibitor::_settle() {
  // The QPointer becomes null if the object is destroyed during a co_await, which is why each step
  // after a suspension checks self.
  const QPointer<ScreenSaverInhibitor> self(this);
  settling_ = true;
  // Say a release comes while Inhibit is awaited: the reply sets held_ while wanted_ is false, so
  // the loop runs once more and releases.
  while (self && self->wanted_ != self->held_.has_value()) {
    if (self->wanted_) {
      const QDBusMessage inhibit = call(QStringLiteral("Inhibit"), {QStringLiteral("Zelvaro"), self->reason_});
      const QDBusMessage reply = co_await self->bus_.asyncCall(inhibit, kCallLimitMs);
      if (!self)
        co_return;  // gone while asking: the server drops the inhibition with the connection at the latest
      if (reply.type() == QDBusMessage::ReplyMessage) {
        // The cookie is the reply's first argument.
        self->held_ = Inhibition{reply.arguments().value(0).toUInt(), {}};
      } else {
        const QDBusMessage viaPortal = portalInhibit(self->reason_);
        const QDBusMessage portalReply = co_await self->bus_.asyncCall(viaPortal, kCallLimitMs);
        if (!self)
          co_return;
        if (portalReply.type() != QDBusMessage::ReplyMessage) {
          qCDebug(lcCore) << "the display may sleep: no screen saver inhibitor," << reply.errorName() << "nor portal,"
                          << portalReply.errorName();
          // Leaves wanted_ true with nothing held, so hold returns early until a release clears
          // wanted_.
          break;
        }
        self->held_ = Inhibition{std::nullopt, qvariant_cast<QDBusObjectPath>(portalReply.arguments().value(0))};
      }
      qCDebug(lcCore) << "the display is kept on";
    } else {
      // held_ is cleared before the call, and the reply is not checked.
      const QDBusMessage release = self->releaseCall(*std::exchange(self->held_, std::nullopt));
      co_await self->bus_.asyncCall(release, kCallLimitMs);
      qCDebug(lcCore) << "the display may sleep again";
    }
  }
  // Only a live object can be told no loop runs any more.
  if (self)
    self->settling_ = false;
}

}  // namespace zelvaro
