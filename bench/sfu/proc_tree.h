#pragma once

#include <sys/types.h>

#include <map>
#include <vector>

namespace zelvaro::bench {

// The process `root` and every process whose parent chain reaches it, read afresh from /proc.
std::vector<pid_t> treePids(pid_t root);

// User plus system CPU time of each process in clock ticks; a process that has gone meanwhile is left out.
std::map<pid_t, long long> cpuTicks(const std::vector<pid_t>& pids);

struct MemoryKb {
  long long rss = 0;  // VmRSS summed: shared pages counted in every process
  long long pss = 0;  // Pss summed: shared pages split between the processes that map them
};

MemoryKb memoryKb(const std::vector<pid_t>& pids);

}  // namespace zelvaro::bench
