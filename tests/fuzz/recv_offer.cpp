// The receive side's remote SDP: a transport record and the consumers' RTP parameters from the media server, written
// into the offer webrtcbin reads, and webrtcbin's answer completed with them.
//
// Input: a JSON object {"record": <transport record>, "steps": [...], "answer": <SDP text>}. Each step is
// {"consume": {"kind": ..., "rtpParameters": ...}}, {"close": <mid>} or {"refused": true} (webrtcbin refused the
// latest offer, so its consumer is taken back). Without an answer, the offer answered the way webrtcbin answers it
// stands for it, and the completed answer is checked.
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <optional>

#include "fuzz_support.h"
#include "media_error.h"
#include "recv_lines.h"
#include "remote_sdp.h"
#include "sdp_checks.h"
#include "transport_record.h"

using namespace zelvaro;
using namespace zelvaro::media;
using namespace zelvaro::media::gst;

namespace {

void apply(RecvLines& lines, std::optional<RecvLines::Placement>& latest, const QJsonObject& step) {
  if (step.contains(QLatin1StringView("close"))) {
    lines.close(step.value(QLatin1StringView("close")).toString());
    return;
  }
  if (step.contains(QLatin1StringView("refused"))) {
    if (latest)
      lines.unplace(*latest);
    latest.reset();
    return;
  }
  const QJsonObject consume = step.value(QLatin1StringView("consume")).toObject();
  try {
    latest = lines.place(checkedConsumerMedia(consume.value(QLatin1StringView("kind")).toString(),
                                              consume.value(QLatin1StringView("rtpParameters")).toObject()));
  } catch (const MediaError&) {
  }
}

// The offer as webrtcbin (1.22) answers it: without header extensions and retransmission.
QString webrtcbinAnswer(const QString& offer) {
  static const QRegularExpression leftOut(
      QStringLiteral("^a=(extmap:|rtpmap:\\d+ rtx/|fmtp:\\d+ apt=|rtcp-fb:\\d+ nack$)"));
  QStringList lines = offer.split(QStringLiteral("\r\n"));
  lines.removeIf([](const QString& line) { return leftOut.match(line).hasMatch(); });
  return lines.join(QStringLiteral("\r\n"));
}

// The lines of the m-line section whose mid is `mid`.
QStringList sectionOf(const QString& sdp, const QString& mid) {
  for (const QString& section : sdp.split(QStringLiteral("\r\nm=")))
    if (const QStringList lines = section.split(QStringLiteral("\r\n")); lines.contains(QStringLiteral("a=mid:") + mid))
      return lines;
  return {};
}

bool holdsWhatWebrtcbinLeftOut(const QStringList& section, const ConsumerMedia& media) {
  for (const QJsonValue& entry : media.rtpParameters.value(QLatin1StringView("headerExtensions")).toArray()) {
    const QJsonObject extension = entry.toObject();
    if (!section.contains(QStringLiteral("a=extmap:%1 %2")
                              .arg(extension.value(QLatin1StringView("id")).toInt())
                              .arg(extension.value(QLatin1StringView("uri")).toString())))
      return false;
  }
  for (const RepairCodec& repair : repairCodecs(media.rtpParameters))
    if (!section.contains(QStringLiteral("a=fmtp:%1 apt=%2").arg(repair.payloadType).arg(repair.apt)))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::startQtAndGStreamer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QJsonObject input = QJsonDocument::fromJson(fuzz::bytes(data, size)).object();
  const std::optional<TransportRecord> record = fuzz::transportRecordOf(input);
  if (!record)
    return 0;
  RecvLines lines;
  std::optional<RecvLines::Placement> latest;
  for (const QJsonValue& step : input.value(QLatin1StringView("steps")).toArray())
    apply(lines, latest, step.toObject());

  const QString offer = recvOffer(*record, lines.lines(), 2);
  fuzz::check(fuzz::plainSdpLines(offer), "the offer is plain SDP lines");
  fuzz::check(offer.count(QStringLiteral("\r\nm=")) == qsizetype(lines.lines().size()) + 1,
              "the offer has the standby m-line and one per line");
  const QJsonValue answer = input.value(QLatin1StringView("answer"));
  if (answer.isString()) {
    completedAnswer(answer.toString(), lines.lines());
    return 0;
  }
  const QString completed = completedAnswer(webrtcbinAnswer(offer), lines.lines());
  fuzz::check(fuzz::plainSdpLines(completed), "the completed answer is plain SDP lines");
  for (const RecvLine& line : lines.lines())
    if (!line.closed)
      fuzz::check(holdsWhatWebrtcbinLeftOut(sectionOf(completed, line.media.mid), line.media),
                  "each consumer's m-line of the completed answer has its extensions and retransmission");
  fuzz::check(completedAnswer(completed, lines.lines()) == completed, "completing an answer twice adds nothing");
  return 0;
}
