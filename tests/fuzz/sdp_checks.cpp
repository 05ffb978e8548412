/*
 * Start-up, transport record and SDP line checks shared by the fuzz targets; a record the parser
 * refuses becomes an empty result rather than an exception.
 */
#include "sdp_checks.h"

#include <gst/gst.h>

#include <QRegularExpression>

#include "fuzz_support.h"
#include "media_error.h"

namespace zelvaro::fuzz {

void startQtAndGStreamer() {
  startQt();
  gst_init(nullptr, nullptr);
}

std::optional<media::gst::TransportRecord> transportRecordOf(const QJsonObject& input) {
  try {
    return media::gst::parseTransportRecord(input.value(QLatin1StringView("record")).toObject());
  } catch (const media::MediaError&) {
    return std::nullopt;
  }
}

bool plainSdpLines(const QString& sdp) {
  static const QRegularExpression plain(QStringLiteral("^[a-z]=[\\x20-\\x7E]*$"));
  QStringList lines = sdp.split(QStringLiteral("\r\n"));
  // Splitting on CRLF leaves an empty last piece only when the text ends with CRLF, so any text
  // after the last CRLF fails the check.
  if (lines.takeLast() != QString())
    return false;
  for (const QString& line : lines)
    if (!plain.match(line).hasMatch())
      return false;
  return true;
}

}  // namespace zelvaro::fuzz
