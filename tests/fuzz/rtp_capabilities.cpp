// The router's RTP capabilities from the media server, matched against this machine's codecs, and the send answer
// built from them for our own offer.
//
// Input: a JSON object {"router": <RTP capabilities>, "record": <transport record>, "offer": <our SDP offer>}.
#include "rtp_capabilities.h"

#include <gst/sdp/sdp.h>

#include <QJsonDocument>

#include "fuzz_support.h"
#include "media_error.h"
#include "remote_sdp.h"
#include "sdp_checks.h"
#include "sdp_media.h"
#include "transport_record.h"

using namespace zelvaro;
using namespace zelvaro::media;
using namespace zelvaro::media::gst;

namespace {

std::vector<SdpMedia> mediaOf(const QByteArray& sdp) {
  GstSDPMessage* message = nullptr;
  gst_sdp_message_new(&message);
  gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.constData()), guint(sdp.size()), message);
  std::vector<SdpMedia> media = readSdpMedia(message);
  gst_sdp_message_free(message);
  return media;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::startQtAndGStreamer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QJsonObject input = QJsonDocument::fromJson(fuzz::bytes(data, size)).object();
  DeviceCapabilities capabilities;
  try {
    capabilities = matchCapabilities(input.value(QLatin1StringView("router")).toObject());
  } catch (const MediaError&) {
    return 0;
  }
  const std::optional<TransportRecord> record = fuzz::transportRecordOf(input);
  if (!record)
    return 0;
  const QString offer = input.value(QLatin1StringView("offer")).toString();
  const QString answer =
      sendAnswer(*record, mediaOf(offer.toUtf8()), capabilities.routerCodecs, capabilities.routerHeaderExtensions);
  // Nothing of the router's enters the answer as text: our own plain offer gets a plain answer.
  fuzz::check(!fuzz::plainSdpLines(offer) || fuzz::plainSdpLines(answer), "a plain offer gets a plain answer");
  return 0;
}
