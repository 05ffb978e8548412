#pragma once

namespace zelvaro::bench {

// What this process holds right now, from /proc/self; -1 where a file could not be read.
struct ProcessFigures {
  long long rssKb = -1;  // Rss of smaps_rollup
  long long pssKb = -1;  // Pss of smaps_rollup: shared pages split between the processes that map them
  // Anonymous of smaps_rollup: heaps and stacks, where a leak shows; unlike PSS, other processes mapping the same
  // libraries do not move it
  long long anonKb = -1;
  int fds = -1;  // open file descriptors
  int threads = -1;
  // The heap as glibc's allocator sees it: in use by the program, and held from the system (in use, free in its
  // arenas, and its own large blocks). Held minus in use is what fragmentation and retention keep.
  long long heapInUseKb = -1;
  long long heapHeldKb = -1;
};

ProcessFigures readProcessFigures();

}  // namespace zelvaro::bench
