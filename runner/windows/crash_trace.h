// Where a crash happened, on standard error and at the end of the program's log: the exception and each frame as
// module+offset, which `addr2line` on the unstripped module turns into a source line. Nothing is written unless the
// process is about to die anyway.
#pragma once

// Installs the process's last-chance exception filter.
void traceCrashes();
