/*
 * Measures a process tree over a window. CPU ticks are read once at the start and once at the end.
 * Memory is sampled about once a second in between, while the coroutine sleeps on the event loop.
 * Every figure is rounded to one decimal.
 */
#include "tree_usage.h"

#include <unistd.h>

#include <QCoroTimer>
#include <algorithm>
#include <cmath>

#include "proc_tree.h"

namespace zelvaro::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double megabytes(double kb) {
  // Converts kB to MB with one decimal, e.g. 1536 kB gives 1.5.
  return std::round(kb / 1024 * 10) / 10;
}

}  // namespace

QCoro::Task<TreeUsage> measureTree(pid_t root, std::chrono::milliseconds window) {
  const std::vector<pid_t> startPids = treePids(root);
  const std::map<pid_t, long long> startTicks = cpuTicks(startPids);
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + window;
  std::vector<MemoryKb> samples;
  std::size_t processes = startPids.size();
  // At least one sample, however short the window.
  do {
    const std::vector<pid_t> pids = treePids(root);
    processes = std::max(processes, pids.size());
    samples.push_back(memoryKb(pids));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // Each sleep lasts at most a second and never passes the end. A negative remaining time clamps
    // to zero.
    co_await QCoro::sleepFor(std::clamp(left, 0ms, std::chrono::milliseconds(1s)));
  } while (Clock::now() < end);
  const std::vector<pid_t> endPids = treePids(root);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  long long ticks = 0;
  for (const auto& [pid, now] : cpuTicks(endPids)) {
    const auto before = startTicks.find(pid);
    // A pid missing at the start counts from zero. A process that exits before the end contributes
    // no ticks at all.
    ticks += now - (before == startTicks.end() ? 0 : before->second);
  }

  MemoryKb sum;
  MemoryKb peak;
  for (const MemoryKb& sample : samples) {
    sum.pss += sample.pss;
    sum.rss += sample.rss;
    peak.pss = std::max(peak.pss, sample.pss);
    peak.rss = std::max(peak.rss, sample.rss);
  }
  const double count = double(samples.size());
  TreeUsage usage;
  usage.seconds = std::round(seconds * 10) / 10;
  // Ticks divided by CLK_TCK give CPU seconds. For example, 300 ticks at 100 Hz over 10 s gives
  // 30.0; above 100 means more than one core.
  usage.cpuPercent = std::round(double(ticks) / double(sysconf(_SC_CLK_TCK)) / seconds * 1000) / 10;
  // The do-while guarantees count is at least 1.
  usage.pssMb = megabytes(double(sum.pss) / count);
  usage.pssPeakMb = megabytes(double(peak.pss));
  usage.rssMb = megabytes(double(sum.rss) / count);
  usage.rssPeakMb = megabytes(double(peak.rss));
  usage.processes = int(std::max(processes, endPids.size()));
  co_return usage;
}

}  // namespace zelvaro::bench
