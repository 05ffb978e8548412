#pragma once

#include <QCoroTask>

namespace zelvaro {

// Runs a task that nobody awaits. Whatever it throws is caught and logged under `what`, so no exception ever
// reaches the event loop.
void startDetached(QCoro::Task<> task, const char* what);

}  // namespace zelvaro
