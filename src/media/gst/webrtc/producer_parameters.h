#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "producer_chain.h"
#include "sdp_media.h"

namespace zelvaro::media::gst {

// What the mediasoup "produce" request carries for one producer, read back from our offer's m-line: its mid, the
// codec the router takes (with the codec options applied) and its rtx, the extensions the router knows, the
// encodings (RIDs for simulcast, else the SSRC with its rtx SSRC) merged with the caller's encodings, and the cname.
QJsonObject producerRtpParameters(const SdpMedia& media, const ChainPlan& plan, const QJsonObject& codecOptions,
                                  const QJsonArray& encodings, const QJsonArray& routerExtensions,
                                  const QString& cname);

// Our DTLS role and fingerprints as the "connect" event carries them.
QJsonObject dtlsParameters(const SdpMedia& media, const QString& role);

}  // namespace zelvaro::media::gst
