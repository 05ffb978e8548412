#pragma once

namespace zelvaro {

// Makes this program the current user's handler of "zelvaro:" links (invite links opened in a browser), as the
// desktop entry does on Linux: a Windows program unzipped anywhere has no installer to do it. Rewrites the entry
// only when it names another program file; a failure only logs.
void registerWindowsLinkHandler();

}  // namespace zelvaro
