/*
 * Checks argumentsFromCommandLine against a table of command lines and the UTF-8 arguments
 * expected once the program's path is dropped. The rows cover a quoted path with spaces, escaped
 * quotes, an empty quoted argument, a surrogate pair turning into one four-byte sequence, and an
 * unpaired surrogate.
 */
#include "arguments.h"

#include <doctest.h>

#include <string>
#include <vector>

TEST_CASE("arguments are split with the shell's rules, without the program's path") {
  struct Case {
    const char* name;
    const wchar_t* commandLine;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"no arguments", L"C:\\Apps\\zelvaro.exe", {}},
      {"quoted program path with spaces", L"\"C:\\Program Files\\zelvaro.exe\"", {}},
      {"plain arguments", L"zelvaro.exe --one two", {"--one", "two"}},
      {"quoted spaces stay in one argument", L"zelvaro.exe \"a b\" c", {"a b", "c"}},
      {"escaped quote", L"zelvaro.exe \"say \\\"hi\\\"\"", {"say \"hi\""}},
      {"empty quoted argument", L"zelvaro.exe \"\" x", {"", "x"}},
      {"non-ASCII", L"zelvaro.exe \u00e9t\u00e9 \xD83D\xDE00", {"\xc3\xa9t\xc3\xa9", "\xf0\x9f\x98\x80"}},
      {"an unpaired surrogate empties only its own argument",
       L"zelvaro.exe before x\xD800y after",
       {"before", "", "after"}},
  };
  for (const Case& c : cases) {
    // Names the row in any failure report, since the loop checks every case in one test.
    CAPTURE(c.name);
    CHECK(argumentsFromCommandLine(c.commandLine) == c.expected);
  }
}
