#include "console.h"

#include <io.h>
#include <windows.h>
#include <zelvaro_engine.h>

#include <cstdio>
#include <iostream>

namespace {

bool hasStream(FILE* stream) {
  const int descriptor = _fileno(stream);
  return descriptor >= 0 && _get_osfhandle(descriptor) > 0;
}

// A GUI program started from a console window gets no standard handles: the streams it lacks go to the console it
// joined, while streams the caller redirected stay where they point.
void reopenMissingStreams() {
  bool reopened = false;
  FILE* unused = nullptr;
  for (FILE* stream : {stdout, stderr}) {
    if (!hasStream(stream)) {
      reopened |= freopen_s(&unused, "CONOUT$", "w", stream) == 0;
    }
  }
  if (reopened) {
    std::ios::sync_with_stdio();
    zelvaro_resync_output_streams();
  }
}

}  // namespace

void prepareConsole() {
  // A process that already has a console (ERROR_ACCESS_DENIED) has joined one as well.
  if (AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED) {
    reopenMissingStreams();
  } else if (IsDebuggerPresent()) {
    openDebugConsole();
  }
}

void openDebugConsole() {
  if (!AllocConsole()) {
    return;
  }
  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) {
    _dup2(_fileno(stdout), 1);
  }
  if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) {
    _dup2(_fileno(stdout), 2);
  }
  std::ios::sync_with_stdio();
  zelvaro_resync_output_streams();
}
