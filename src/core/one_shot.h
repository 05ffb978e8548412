#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace zelvaro {

// Tells waiters that a OneShot has settled.
class SettledNotifier : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void settled();
};

// A one-shot promise: settled once, with a value or a failure, and awaited with a time limit. Held by shared pointer
// so a waiter keeps it alive even when its creator has forgotten it. Waiters resume synchronously when it settles.
template <typename T>
class OneShot {
 public:
  using Ptr = std::shared_ptr<OneShot>;
  static Ptr create() { return std::make_shared<OneShot>(); }

  bool isSettled() const { return value_.has_value() || error_ != nullptr; }

  void fulfil(T value) {
    if (isSettled()) return;
    value_ = std::move(value);
    Q_EMIT notifier_.settled();
  }

  template <typename E>
  void fail(E error) {
    if (isSettled()) return;
    error_ = std::make_exception_ptr(std::move(error));
    Q_EMIT notifier_.settled();
  }

  // The value, or none when `limit` passed first; rethrows the failure.
  static QCoro::Task<std::optional<T>> wait(Ptr self, std::chrono::milliseconds limit) {
    if (!self->isSettled() && !co_await qCoro(&self->notifier_, &SettledNotifier::settled, limit)) co_return std::nullopt;
    if (self->error_) std::rethrow_exception(self->error_);
    co_return *self->value_;
  }

 private:
  SettledNotifier notifier_;
  std::optional<T> value_;
  std::exception_ptr error_;
};

}  // namespace zelvaro
