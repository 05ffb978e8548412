#pragma once

#include <QtGlobal>

// On Unix only: Windows tells a program to end by other means than signals.
#ifdef Q_OS_UNIX

namespace zelvaro {

// Makes SIGTERM and SIGINT (logout, shutdown, Ctrl+C) ask the application to quit, as closing its window does, so
// that what runs on the way out (the room leaving its meeting) still runs and the process ends with status 0. The
// handler only wakes the event loop through a pipe. The first of these signals restores the default action of both:
// a second one ends the process at once should quitting hang. Installs once per process, after the application
// object exists; when the pipe cannot be made the signals keep their default action.
void quitOnTerminationSignals();

}  // namespace zelvaro

#endif
