#include "push_to_talk.h"

#include <QKeyEvent>
#include <QQuickItem>

namespace zelvaro {

void PushToTalk::setWindow(QQuickWindow* window) {
  if (window_ == window)
    return;
  if (window_) {
    window_->removeEventFilter(this);
    disconnect(window_, nullptr, this, nullptr);
  }
  release();
  window_ = window;
  if (window_) {
    window_->installEventFilter(this);
    connect(window_, &QWindow::activeChanged, this, [this] {
      if (!window_->isActive())
        release();
    });
  }
  Q_EMIT windowChanged();
}

void PushToTalk::setMicOn(bool on) {
  if (micOn_ == on)
    return;
  micOn_ = on;
  Q_EMIT micOnChanged();
}

bool PushToTalk::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
    return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier)
    return false;
  if (event->type() == QEvent::KeyPress) {
    if (down_)
      return true;  // a repeat, or a second press before the release
    if (key->isAutoRepeat() || !spaceIsOurs())
      return false;
    press();
    return true;
  }
  if (!down_)
    return false;
  // A held key repeats on some systems as release and press pairs: only the real release lets go.
  if (!key->isAutoRepeat())
    release();
  return true;
}

bool PushToTalk::spaceIsOurs() const {
  const QQuickItem* focus = window_ ? window_->activeFocusItem() : nullptr;
  if (!focus)
    return true;
  return !focus->inputMethodQuery(Qt::ImEnabled).toBool() && !focus->inherits("QQuickAbstractButton");
}

void PushToTalk::press() {
  down_ = true;
  if (micOn_)
    return;  // already talking: Space does nothing
  holding_ = true;
  Q_EMIT holdingChanged();
  Q_EMIT toggleMic();
}

void PushToTalk::release() {
  down_ = false;
  if (!holding_)
    return;
  holding_ = false;
  Q_EMIT holdingChanged();
  // Muted meanwhile (the button, or the host): nothing to close.
  if (micOn_)
    Q_EMIT toggleMic();
}

}  // namespace zelvaro
