#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <vector>

#include "sdp_media.h"
#include "transport_record.h"

namespace zelvaro::media::gst {

// The server's answer to our send offer: each m-line receives what the router takes of it (codecs, rtx, extensions,
// simulcast), as an ICE-lite peer with the record's candidates and fingerprints, DTLS passive.
QString sendAnswer(const TransportRecord& record, const std::vector<SdpMedia>& offer, const QJsonArray& routerCodecs,
                   const QJsonArray& routerExtensions);

// One consumer's media in the receive transport's remote offer; built through checkedConsumerMedia only.
struct ConsumerMedia {
  QString kind;
  QString mid;
  QJsonObject rtpParameters;
  quint32 ssrc = 0;
  quint32 rtxSsrc = 0;  // 0 without retransmission
  QString cname;

  // The consumer's codec, "video/VP8" for example, and its RTP clock rate.
  QString mimeType() const;
  int clockRate() const;

 private:
  QJsonObject codec() const;
};

// Checks every field of the server's RTP parameters that goes into the offer; throws MediaError otherwise.
ConsumerMedia checkedConsumerMedia(const QString& kind, const QJsonObject& rtpParameters);

// The mid of the receive offer's first m-line, which carries no media and is there from the start.
inline constexpr const char* kStandbyMid = "standby";

// An m-line of the receive offer after the first: a consumer's media, or once that consumer closed, the media it last
// carried, rejected (port 0) until another consumer takes the m-line over.
struct RecvLine {
  ConsumerMedia media;
  bool closed = false;
};

// The server's offer for the standby m-line and then `lines` in order, DTLS actpass. A closed line keeps its mid and
// codecs but no SSRC, header extension or place in the bundle, as mediasoup-client's remote SDP closes one.
QString recvOffer(const TransportRecord& record, const std::vector<RecvLine>& lines, int version);

// A retransmission codec of a consumer's RTP parameters: its payload type, the payload type it repairs, its clock rate.
struct RepairCodec {
  int payloadType = 0;
  int apt = 0;
  int clockRate = 0;
};
std::vector<RepairCodec> repairCodecs(const QJsonObject& rtpParameters);

// webrtcbin's answer to our receive offer, completed with what webrtcbin (1.22) leaves out of an answer yet reads back
// from it for its own RTP session: each consumer's header extensions (without the transport-wide sequence number's id
// it never sends the server congestion feedback) and its retransmission (rtx and plain nack; without them the
// server's repairs arrive unrecognised). A closed line is rejected here as in the offer: webrtcbin answers it
// "inactive" on port 9, and a transceiver once inactive refuses to receive again, so its m-line could never be reused.
QString completedAnswer(const QString& answer, const std::vector<RecvLine>& lines);

}  // namespace zelvaro::media::gst
