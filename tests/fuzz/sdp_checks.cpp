#include "sdp_checks.h"

#include <gst/gst.h>

#include <QRegularExpression>

namespace zelvaro::fuzz {

void startGStreamer() {
  gst_init(nullptr, nullptr);
}

bool plainSdpLines(const QString& sdp) {
  static const QRegularExpression plain(QStringLiteral("^[a-z]=[\\x20-\\x7E]*$"));
  QStringList lines = sdp.split(QStringLiteral("\r\n"));
  if (lines.takeLast() != QString())
    return false;
  for (const QString& line : lines)
    if (!plain.match(line).hasMatch())
      return false;
  return true;
}

}  // namespace zelvaro::fuzz
