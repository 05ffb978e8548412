#pragma once

namespace zelvaro {

// Makes this program the current user's handler of "zelvaro:" links (invite links opened in a browser). On Linux the
// desktop entry installed with the program declares it, so there is nothing to do at run time. On Windows a program
// unzipped anywhere has no installer to do it: the entry is rewritten only when it names another program file; a
// failure only logs.
void registerLinkHandler();

}  // namespace zelvaro
