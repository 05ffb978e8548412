#pragma once

#include <QCoroTask>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace zelvaro {

// A one-shot promise: settled once, with a value or a failure, and awaited with a time limit. Held by shared pointer
// so a waiter keeps it alive even when its creator has forgotten it. Waiters resume synchronously, inside the call
// that settles it, in the order they started waiting.
template <typename T>
class OneShot {
 public:
  using Ptr = std::shared_ptr<OneShot>;
  static Ptr create() { return std::make_shared<OneShot>(); }

  bool isSettled() const { return value_.has_value() || error_ != nullptr; }

  void fulfil(T value) {
    if (isSettled())
      return;
    value_ = std::move(value);
    wake();
  }

  template <typename E>
  void fail(E error) {
    if (isSettled())
      return;
    error_ = std::make_exception_ptr(std::move(error));
    wake();
  }

  // The value, or none when `limit` passed first; rethrows the failure.
  static QCoro::Task<std::optional<T>> wait(Ptr self, std::chrono::milliseconds limit) {
    Waiter waiter(self.get());
    if (!co_await Suspend{&waiter, limit})
      co_return std::nullopt;
    if (self->error_)
      std::rethrow_exception(self->error_);
    co_return *self->value_;
  }

 private:
  // One suspended wait: resumed by wake() or by its timer, whichever comes first.
  struct Waiter {
    explicit Waiter(OneShot* owner) : owner(owner) {}
    OneShot* owner;
    std::coroutine_handle<> handle;
    QTimer timer;
  };

  // The awaitable of a Waiter; copied freely by the coroutine machinery, so the Waiter itself lives in the frame.
  struct Suspend {
    Waiter* waiter;
    std::chrono::milliseconds limit;

    bool await_ready() const { return waiter->owner->isSettled(); }
    void await_suspend(std::coroutine_handle<> awaiting) const {
      Waiter* w = waiter;
      w->handle = awaiting;
      w->owner->waiters_.push_back(w);
      w->timer.setSingleShot(true);
      QObject::connect(&w->timer, &QTimer::timeout, [w] {
        std::erase(w->owner->waiters_, w);
        w->handle.resume();
      });
      w->timer.start(limit);
    }
    bool await_resume() const { return waiter->owner->isSettled(); }
  };

  void wake() {
    for (Waiter* waiter : std::exchange(waiters_, {})) {
      waiter->timer.stop();
      waiter->handle.resume();
    }
  }

  std::optional<T> value_;
  std::exception_ptr error_;
  std::vector<Waiter*> waiters_;
};

}  // namespace zelvaro
