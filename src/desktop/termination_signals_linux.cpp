/*
 * Turns SIGTERM and SIGINT into a quit of the Qt event loop. The handler only resets both signals
 * and writes one byte into a pipe. A QSocketNotifier on the read end drains it on the loop's
 * thread and calls quit. wakeUpFd doubles as the mark that installation already happened.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "logging.h"
#include "termination_signals.h"

namespace zelvaro {

namespace {

int wakeUpFd = -1;  // the pipe's end that the handler writes to

// Runs inside the signal: async-signal-safe calls only.
void onTerminationSignal(int) {
  // sigaction and write may change errno under the interrupted code.
  const int savedErrno = errno;
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  // Restored before the write, so a second signal ends the process even if quitting hangs.
  sigaction(SIGTERM, &byDefault, nullptr);
  sigaction(SIGINT, &byDefault, nullptr);
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(wakeUpFd, &byte, 1);
  errno = savedErrno;
}

// Neither end may block the handler or the loop, nor leak into a started process.
bool prepare(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  // Non-blocking, so a full pipe makes the handler's write fail instead of stalling inside the
  // signal.
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

void quitOnTerminationSignals() {
  if (wakeUpFd >= 0)
    return;
  int fds[2];
  if (pipe(fds) != 0) {
    qCWarning(lcCore) << "cannot watch for termination signals:" << strerror(errno);
    return;
  }
  if (!prepare(fds[0]) || !prepare(fds[1])) {
    qCWarning(lcCore) << "cannot watch for termination signals:" << strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return;
  }
  auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
    char bytes[8];
    // Reads until the non-blocking pipe is empty, so several signals cause one quit.
    while (read(int(notifier->socket()), bytes, sizeof bytes) > 0) {
    }
    qCInfo(lcCore) << "asked to end: quitting";
    QCoreApplication::quit();
  });
  // Set before the handlers exist, so the handler never writes to -1.
  wakeUpFd = fds[1];
  struct sigaction handler {};
  handler.sa_handler = onTerminationSignal;
  sigemptyset(&handler.sa_mask);
  // Interrupted system calls resume rather than fail with EINTR.
  handler.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &handler, nullptr);
  sigaction(SIGINT, &handler, nullptr);
}

}  // namespace zelvaro
