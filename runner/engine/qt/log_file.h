// Qt's messages into a file: on Windows a program without a console or debugger otherwise shows them to no one.
#pragma once

class QString;

namespace zelvaro {

// Appends every later message (formatted by Qt's message pattern) to the file, one line each, from any thread. A file
// it creates is readable and writable by its owner alone.
// False, with the previous handling kept, when the file cannot be opened.
bool writeMessagesTo(const QString& path);

}  // namespace zelvaro
