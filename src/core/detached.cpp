#include "detached.h"

#include <exception>

#include "logging.h"

namespace zelvaro {

namespace {
QCoro::Task<> guarded(QCoro::Task<> task, const char* what) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    qCWarning(lcCore) << what << "failed:" << e.what();
  } catch (...) {
    qCWarning(lcCore) << what << "failed with an unknown exception";
  }
}
}  // namespace

void startDetached(QCoro::Task<> task, const char* what) { guarded(std::move(task), what); }

}  // namespace zelvaro
