#include "termination_signals.h"

namespace zelvaro {

// Windows closes the runner's window (WM_CLOSE), whose destruction ends the program's loop.
void quitOnTerminationSignals() {}

}  // namespace zelvaro
