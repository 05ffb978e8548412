#pragma once

#include <QCoroTask>

namespace zelvaro {

// Starts a task that nobody waits for; a failure is logged under `what`, never thrown into the event loop.
void runDetached(QCoro::Task<> task, const char* what);

}  // namespace zelvaro
