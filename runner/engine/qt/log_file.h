// Qt's messages into a file: on Windows a program without a console or debugger otherwise shows them to no one, and
// on Linux a program started from the desktop has no terminal either.
#pragma once

#include <QtGlobal>

class QString;

namespace zelvaro {

// The program's own log when ZELVARO_LOG_FILE names none: "zelvaro.log" in the user's state folder on Linux
// ($XDG_STATE_HOME, else ~/.local/state) and in the local application-data folder on Windows (%LOCALAPPDATA%, which
// the uninstaller removes), each under com.orlathe/zelvaro.
QString defaultLogFile();

// Appends every later message (formatted by Qt's message pattern) to the file, one line each, from any thread. A file
// it creates is readable and writable by its owner alone, and so is a folder it makes for it. With `mostBytes` above
// 0 the messages also keep going where they went before (standard error), and a file grown past `mostBytes` is moved
// to "<file>.1" (replacing the one there) and begun anew; with 0 they go to the file instead, unbounded.
// False, with the previous handling kept, when the file cannot be opened.
bool writeMessagesTo(const QString& path, qint64 mostBytes = 0);

// Where a log file is open: its descriptor (for a crash trace, which may not take locks); -1 without one.
int logFileDescriptor();

}  // namespace zelvaro
