#pragma once

#include <QString>

namespace zelvaro::fuzz {

// Once per process: GStreamer, whose element registry the capability matching reads.
void startGStreamer();

// Whether `sdp` is lines of "<letter>=<printable ASCII>", each ended by CRLF: no text from the server added or split
// a line.
bool plainSdpLines(const QString& sdp);

}  // namespace zelvaro::fuzz
