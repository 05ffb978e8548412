/*
 * Shows desktop notifications through org.freedesktop.Notifications. show stores only the latest
 * title and body, and starts _send unless one is running. _send drains that slot one message at a
 * time. It asks the server once whether it takes markup, and passes the id of the notification up
 * now so the server replaces it. withdraw clears the slot, bumps a counter and closes what is up.
 * _send compares the counter across each await to see whether a withdrawal came meanwhile.
 */
#include "freedesktop_notifier.h"

#include <QCoroDBus>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>

#include "detached.h"
#include "logging.h"

namespace zelvaro {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Each bus call waits at most five seconds for its reply.
constexpr int kCallLimitMs = 5000;

QDBusMessage call(const QString& method, const QVariantList& arguments = {}) {
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  message.setArguments(arguments);
  return message;
}

}  // namespace

QString notificationBody(const QString& text, bool serverTakesMarkup) {
  // Escaping turns "<b>" into "&lt;b&gt;", so the user's text is never read as markup.
  return serverTakesMarkup ? text.toHtmlEscaped() : text;
}

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  // Subscribed to these signals for every notification of the service; the slots keep only those
  // about shown_.
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
               SLOT(onActionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void FreedesktopNotifier::show(const QString& title, const QString& body) {
  // Only the latest message is kept: two shows before _send takes the slot send just the second.
  pending_ = std::pair(title, body);
  if (!sending_)
    runDetached(_send(), "desktop notification");
}

void FreedesktopNotifier::withdraw() {
  pending_.reset();
  // The counter lets a running _send notice a withdrawal made while it waited.
  ++withdrawals_;
  // One on its way replaces this one and is closed when it comes up.
  const uint shown = std::exchange(shown_, 0);
  if (shown && !notifying_)
    bus_.asyncCall(call(QStringLiteral("CloseNotification"), {shown}), kCallLimitMs);
}

QCoro::Task<> FreedesktopNotifier::_send() {
  // The notifier may be deleted during an await, so every access after one goes through self and
  // stops once it is gone.
  const QPointer<FreedesktopNotifier> self(this);
  sending_ = true;
  while (self && self->pending_) {
    // Taken before any await, so a show during the awaits refills the slot for the next round.
    const std::pair<QString, QString> next = *std::exchange(self->pending_, std::nullopt);
    const quint64 withdrawals = self->withdrawals_;
    if (!self->takesMarkup_) {
      // A failed reply counts as no markup, and the server is not asked again.
      const QDBusMessage reply = co_await self->bus_.asyncCall(call(QStringLiteral("GetCapabilities")), kCallLimitMs);
      if (!self)
        co_return;
      self->takesMarkup_ = reply.type() == QDBusMessage::ReplyMessage &&
                           reply.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
      // A withdrawal during the capabilities query drops this message; the loop goes on with
      // whatever show has put in the slot since.
      if (self->withdrawals_ != withdrawals)
        continue;
    }
    // Arguments in Notify's order: application name, the id to replace (0 for a new one), icon,
    // summary, body, actions as key and label pairs, hints, and -1 for the server's default
    // time-out.
    const QVariantList arguments{QStringLiteral("Zelvaro"),
                                 self->shown_,
                                 QStringLiteral("zelvaro"),
                                 next.first,
                                 notificationBody(next.second, *self->takesMarkup_),
                                 QStringList{QStringLiteral("default"), QStringLiteral("Open")},
                                 QVariantMap{{QStringLiteral("category"), QStringLiteral("im.received")},
                                             {QStringLiteral("desktop-entry"), QStringLiteral("zelvaro")}},
                                 -1};
    // While set, withdraw leaves the close to this loop, because this Notify replaces the
    // notification withdraw would close.
    self->notifying_ = true;
    const QDBusMessage reply = co_await self->bus_.asyncCall(call(QStringLiteral("Notify"), arguments), kCallLimitMs);
    if (!self)
      co_return;
    self->notifying_ = false;
    if (reply.type() != QDBusMessage::ReplyMessage) {
      qCInfo(lcCore) << "no desktop notification:" << reply.errorName();
      // A failed Notify drops the message and leaves shown_ as it was.
      continue;
    }
    const uint shown = reply.arguments().value(0).toUInt();
    // Withdrawn while the server was putting it up: it goes again at once.
    if (self->withdrawals_ != withdrawals)
      self->bus_.asyncCall(call(QStringLiteral("CloseNotification"), {shown}), kCallLimitMs);
    else
      self->shown_ = shown;
  }
  // Cleared so that the next show starts a new _send.
  if (self)
    self->sending_ = false;
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString& action) {
  // Only the default action of the notification up now counts. Id 0 stands for none, so nothing
  // opens when nothing is shown.
  if (id != 0 && id == shown_ && action == QLatin1StringView("default"))
    notifyOpened();
}

void FreedesktopNotifier::onClosed(uint id, uint) {
  // Forgets the id once the server has closed it, so a later withdraw does not close it again and
  // a late action on it is ignored.
  if (id == shown_)
    shown_ = 0;
}

}  // namespace zelvaro
