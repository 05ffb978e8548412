/*
 * Turns a wide command line into UTF-8 arguments. CommandLineToArgvW splits it with the shell's
 * rules, the first entry is dropped as the program's path, and utf8FromWide converts each
 * remaining entry.
 */
#include "arguments.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "utf8.h"

std::vector<std::string> commandLineArguments() {
  return argumentsFromCommandLine(GetCommandLineW());
}

std::vector<std::string> argumentsFromCommandLine(const wchar_t* commandLine) {
  int count = 0;
  wchar_t** entries = CommandLineToArgvW(commandLine, &count);
  if (entries == nullptr) {
    return {};
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    arguments.push_back(utf8FromWide(entries[i]));
  }
  LocalFree(entries);
  return arguments;
}
