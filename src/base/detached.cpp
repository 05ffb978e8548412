/*
 * Starts tasks that nobody awaits inside a wrapper that catches their failures and logs them at
 * debug level under zelvaro.tasks.
 */
#include "detached.h"

#include <QLoggingCategory>
#include <exception>

namespace zelvaro {

namespace {
Q_LOGGING_CATEGORY(lcTasks, "zelvaro.tasks")

QCoro::Task<> guarded(QCoro::Task<> task, const char* what) {
  // The std::exception branch keeps what() in the log; the catch-all logs only the label.
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    qCDebug(lcTasks) << what << "failed:" << e.what();
  } catch (...) {
    qCDebug(lcTasks) << what << "failed";
  }
}
}  // namespace

void runDetached(QCoro::Task<> task, const char* what) {
  guarded(std::move(task), what);
}

}  // namespace zelvaro
