#pragma once

#include <sys/types.h>

#include <QCoroTask>
#include <chrono>

namespace zelvaro::bench {

// CPU and memory of a process tree over a measuring window. CPU in percent of one core, memory in MB (2^20 bytes).
struct TreeUsage {
  double seconds = 0;
  double cpuPercent = 0;
  double pssMb = 0;
  double pssPeakMb = 0;
  double rssMb = 0;
  double rssPeakMb = 0;
  int processes = 0;  // the largest tree seen
};

// Samples the tree of `root` for `window` while the event loop goes on: CPU from the start to the end (a process
// starting inside the window counts from zero), memory once a second (mean and peak).
QCoro::Task<TreeUsage> measureTree(pid_t root, std::chrono::milliseconds window);

}  // namespace zelvaro::bench
