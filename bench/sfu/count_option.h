#pragma once

#include <QCommandLineParser>

namespace zelvaro::bench {

// Reads a whole-number option of at least `minimum` into `into`; an option not given leaves it. False when malformed.
bool readCount(const QCommandLineParser& parser, const QCommandLineOption& option, int minimum, int* into);

}  // namespace zelvaro::bench
