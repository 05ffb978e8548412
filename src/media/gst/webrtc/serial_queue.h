#pragma once

#include <QCoroTask>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

#include "detached.h"

namespace zelvaro::media::gst {

// Runs negotiation steps one after another: webrtcbin takes one offer/answer exchange at a time. A failed step is
// logged under its name and the next one runs. Steps still waiting when the queue goes are dropped.
class SerialQueue {
 public:
  using Step = std::function<QCoro::Task<>()>;

  SerialQueue() = default;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;
  ~SerialQueue() { state_->steps.clear(); }

  void add(Step step) {
    state_->steps.push_back(std::move(step));
    if (!state_->running)
      runDetached(drain(state_), "media negotiation");
  }

 private:
  struct State {
    std::deque<Step> steps;
    bool running = false;
  };

  // Holds the state itself: a step may hold the last reference to the queue's owner, which then goes with the step.
  static QCoro::Task<> drain(std::shared_ptr<State> state) {
    state->running = true;
    while (!state->steps.empty()) {
      std::exception_ptr failure;
      {
        const Step step = std::move(state->steps.front());
        state->steps.pop_front();
        try {
          co_await step();
        } catch (...) {
          failure = std::current_exception();
        }
      }
      if (failure) {
        state->running = false;
        if (!state->steps.empty())
          runDetached(drain(state), "media negotiation");
        std::rethrow_exception(failure);
      }
    }
    state->running = false;
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace zelvaro::media::gst
