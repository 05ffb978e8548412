#pragma once

#include <QCoroTask>
#include <chrono>

namespace zelvaro::bench {

using Clock = std::chrono::steady_clock;

// Makes SIGTERM and SIGINT ask the run to wind down instead of ending the process: the roles look between their
// steps, leave the meeting and return. A second signal ends the process at once.
void watchStopSignals();
bool stopRequested();

// Waits on the event loop until `deadline`; false when a stop was asked for first (noticed within a second).
QCoro::Task<bool> sleepUntil(Clock::time_point deadline);

}  // namespace zelvaro::bench
