#include "stop_request.h"

#include <QCoroTimer>
#include <algorithm>
#include <csignal>

namespace zelvaro::bench {

namespace {

volatile std::sig_atomic_t stopAsked = 0;

void onStopSignal(int) {
  stopAsked = 1;
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

void watchStopSignals() {
  std::signal(SIGTERM, onStopSignal);
  std::signal(SIGINT, onStopSignal);
}

bool stopRequested() {
  return stopAsked != 0;
}

QCoro::Task<bool> sleepUntil(Clock::time_point deadline) {
  // In slices of a second at most, so that a stop is seen soon; one wake-up a second costs nothing measurable.
  for (Clock::time_point now = Clock::now(); now < deadline && !stopRequested(); now = Clock::now())
    co_await QCoro::sleepFor(std::chrono::ceil<std::chrono::milliseconds>(
        std::min<Clock::duration>(deadline - now, std::chrono::seconds(1))));
  co_return !stopRequested();
}

}  // namespace zelvaro::bench
