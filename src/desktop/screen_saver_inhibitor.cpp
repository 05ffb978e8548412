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
constexpr int kCallLimitMs = 5000;

QDBusMessage call(const QString& method, const QVariantList& arguments) {
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  message.setArguments(arguments);
  return message;
}

}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
  if (cookie_)
    bus_.asyncCall(call(QStringLiteral("UnInhibit"), {*cookie_}), kCallLimitMs);
}

void ScreenSaverInhibitor::hold(const QString& reason) {
  if (wanted_)
    return;
  wanted_ = true;
  reason_ = reason;
  if (!settling_)
    runDetached(_settle(), "keeping the display on");
}

void ScreenSaverInhibitor::release() {
  wanted_ = false;
  if (!settling_)
    runDetached(_settle(), "letting the display sleep");
}

QCoro::Task<> ScreenSaverInhibitor::_settle() {
  const QPointer<ScreenSaverInhibitor> self(this);
  settling_ = true;
  while (self && self->wanted_ != self->cookie_.has_value()) {
    if (self->wanted_) {
      const QDBusMessage inhibit = call(QStringLiteral("Inhibit"), {QStringLiteral("Zelvaro"), self->reason_});
      const QDBusMessage reply = co_await self->bus_.asyncCall(inhibit, kCallLimitMs);
      if (!self)
        co_return;  // gone while asking: the server drops the inhibition with the connection at the latest
      if (reply.type() != QDBusMessage::ReplyMessage) {
        qCDebug(lcCore) << "the display may sleep: no screen saver inhibitor," << reply.errorName();
        break;
      }
      self->cookie_ = reply.arguments().value(0).toUInt();
      qCDebug(lcCore) << "the display is kept on";
    } else {
      const uint cookie = *std::exchange(self->cookie_, std::nullopt);
      const QDBusMessage uninhibit = call(QStringLiteral("UnInhibit"), {cookie});
      co_await self->bus_.asyncCall(uninhibit, kCallLimitMs);
      qCDebug(lcCore) << "the display may sleep again";
    }
  }
  if (self)
    self->settling_ = false;
}

}  // namespace zelvaro
