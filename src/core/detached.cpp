/*
 * Runs unawaited tasks inside a wrapper that logs any failure under the core category and swallows
 * it.
 */
#include "detached.h"

#include <exception>

#include "logging.h"

namespace zelvaro {

namespace {
QCoro::Task<> guarded(QCoro::Task<> task, const char* what) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    qCDebug(lcCore) << what << "failed:" << e.what();
  } catch (...) {
    // Non-standard exceptions have no text, so only the label is logged.
    qCDebug(lcCore) << what << "failed";
  }
}
}  // namespace

void runDetached(QCoro::Task<> task, const char* what) {
  guarded(std::move(task), what);
}

}  // namespace zelvaro
