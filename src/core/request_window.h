#pragma once

#include <QCoroTask>
#include <chrono>
#include <deque>
#include <memory>

#include "one_shot.h"

namespace zelvaro {

// Lets at most a fixed number of holders run at once; the others wait for a place in the order they came.
class RequestWindow {
 public:
  using Ptr = std::shared_ptr<RequestWindow>;
  static Ptr create(int places) { return Ptr(new RequestWindow(places)); }

  // One place, held until the Turn is destroyed.
  class Turn {
   public:
    explicit Turn(Ptr window) : window_(std::move(window)) {}
    Turn(Turn&&) noexcept = default;
    Turn& operator=(Turn&&) noexcept = default;
    ~Turn() {
      if (window_)
        window_->leave();
    }

   private:
    Ptr window_;
  };

  static QCoro::Task<Turn> enter(Ptr window) {
    while (window->free_ == 0) {
      const auto place = OneShot<bool>::create();
      window->waiting_.push_back(place);
      // Nobody waits an hour: a place frees within a request's own time limit.
      co_await OneShot<bool>::wait(place, std::chrono::hours(1));
    }
    --window->free_;
    co_return Turn(window);
  }

  int inUse() const { return places_ - free_; }

 private:
  explicit RequestWindow(int places) : places_(places), free_(places) {}

  void leave() {
    ++free_;
    if (waiting_.empty())
      return;
    const OneShot<bool>::Ptr next = waiting_.front();
    waiting_.pop_front();
    next->fulfil(true);
  }

  int places_;
  int free_;
  std::deque<OneShot<bool>::Ptr> waiting_;
};

}  // namespace zelvaro
