#pragma once

namespace zelvaro {

// Makes the system's request to end the program (logout, shutdown, Ctrl+C) ask the application to quit, as closing
// its window does, so that what runs on the way out (the room leaving its meeting) still runs and the process ends
// with status 0. Installs once per process, after the application object exists.
//
// On Linux these are SIGTERM and SIGINT: the handler only wakes the event loop through a pipe, and the first of them
// restores the default action of both, so that a second one ends the process at once should quitting hang; when the
// pipe cannot be made the signals keep their default action. Windows asks by closing the runner's window, whose end
// ends the program's loop: nothing to install.
void quitOnTerminationSignals();

}  // namespace zelvaro
