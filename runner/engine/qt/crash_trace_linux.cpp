#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "crash_trace.h"
#include "log_file.h"

namespace zelvaro {

namespace {

constexpr int kMostFrames = 48;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void writeText(int fd, const char* text) {
  [[maybe_unused]] const ssize_t written = write(fd, text, strlen(text));
}

// Async-signal-safe calls only (backtrace was called once before, so that it loaded what it needs).
void traceTo(int fd, int signal, void* const* frames, int count) {
  writeText(fd, "zelvaro: crashed with signal ");
  writeText(fd, sigabbrev_np(signal) ? sigabbrev_np(signal) : "?");
  writeText(fd, "; the stack:\n");
  backtrace_symbols_fd(frames, count, fd);
}

void onCrash(int signal) {
  void* frames[kMostFrames];
  const int count = backtrace(frames, kMostFrames);
  const int log = logFileDescriptor();
  if (log >= 0)
    traceTo(log, signal, frames, count);
  traceTo(STDERR_FILENO, signal, frames, count);
  // The default action (a core dump where enabled) ends the process once the handler returns.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  raise(signal);
}

}  // namespace

void traceCrashes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return;
#else
  void* warmUp[1];
  backtrace(warmUp, 1);
  struct sigaction handler {};
  handler.sa_handler = onCrash;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (const int signal : kSignals)
    sigaction(signal, &handler, nullptr);
#endif
}

}  // namespace zelvaro
