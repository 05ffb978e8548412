#pragma once

#include <string>
#include <vector>

// The process's command-line arguments in UTF-8, without the program's path.
std::vector<std::string> commandLineArguments();

// The same for a given command line split with the shell's rules; an entry that is not valid UTF-16 becomes an
// empty text in its place. A command line that cannot be split gives no arguments.
std::vector<std::string> argumentsFromCommandLine(const wchar_t* commandLine);
