#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "transport_record.h"

namespace zelvaro::fuzz {

// Once per process, from LLVMFuzzerInitialize: Qt (see startQt) and GStreamer, whose element registry the capability
// matching reads.
void startQtAndGStreamer();

// The input's "record" member as the media server's transport record; none when the parser refuses it.
std::optional<media::gst::TransportRecord> transportRecordOf(const QJsonObject& input);

// Whether `sdp` is lines of "<letter>=<printable ASCII>", each ended by CRLF: no text from the server added or split
// a line.
bool plainSdpLines(const QString& sdp);

}  // namespace zelvaro::fuzz
