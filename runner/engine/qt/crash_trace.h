// Where a crash happened, at the end of the log file and on standard error: the signal and each frame as
// module(+offset), which `addr2line` on the unstripped module turns into a source line. Linux only: the Windows runner
// traces its crashes itself.
#pragma once

namespace zelvaro {

// Installs the handlers of the crash signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT); each writes the trace and
// ends the process as the signal would have. Left out under the sanitizers, whose own reports say more.
void traceCrashes();

}  // namespace zelvaro
