#pragma once

#include <QCoroTask>
#include <deque>
#include <functional>

#include "detached.h"

namespace zelvaro::media::gst {

// Runs negotiation steps one after another: webrtcbin takes one offer/answer exchange at a time. A failed step is
// logged under its name and the next one runs.
class SerialQueue {
 public:
  using Step = std::function<QCoro::Task<>()>;

  void add(Step step) {
    steps_.push_back(std::move(step));
    if (!running_)
      runDetached(drain(), "media negotiation");
  }

 private:
  QCoro::Task<> drain() {
    running_ = true;
    while (!steps_.empty()) {
      const Step step = std::move(steps_.front());
      steps_.pop_front();
      try {
        co_await step();
      } catch (...) {
        running_ = false;
        if (!steps_.empty())
          runDetached(drain(), "media negotiation");
        throw;
      }
    }
    running_ = false;
  }

  std::deque<Step> steps_;
  bool running_ = false;
};

}  // namespace zelvaro::media::gst
