/*
 * Keeps one process-wide Timings, default-built on first use; screenTimings reads it and
 * setScreenTimings overwrites it in place.
 */
#include "screen_timings.h"

namespace zelvaro {

namespace {
Timings& current() {
  static Timings timings;
  return timings;
}
}  // namespace

const Timings& screenTimings() {
  return current();
}

void setScreenTimings(const Timings& timings) {
  current() = timings;
}

}  // namespace zelvaro
