#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "media.h"

namespace zelvaro::media::gst {

// What this machine's GStreamer can send and receive, matched against one router: the mediasoup "ortc" step.
struct DeviceCapabilities {
  // The device's RTP capabilities in the mediasoup form, with the router's payload types: what consumers may use.
  QJsonObject recv;
  // The router codec each kind is sent with (the first one we can encode), empty when we cannot send that kind.
  QJsonObject sendAudioCodec;
  QJsonObject sendVideoCodec;
  // The router's own lists: what an answer to our offers may accept.
  QJsonArray routerCodecs;
  QJsonArray routerHeaderExtensions;
};

// Matches the router's RTP capabilities against the local codecs; throws MediaError when they are unusable.
DeviceCapabilities matchCapabilities(const QJsonObject& routerCapabilities);

// The codec capabilities this machine's GStreamer can decode (receive) and encode (send), as mediasoup codec
// capabilities without payload types.
QJsonArray localCodecs();

// Whether an encoder for the codec ("video/VP8", "audio/opus", ...) exists here.
bool canEncode(const QString& mimeType);

// Case-insensitive codec identity the way mediasoup compares codecs (mime type, clock rate, channels, H264 profile).
bool sameCodec(const QJsonObject& a, const QJsonObject& b);

// The header extension ids a router gives for `uri` and `kind`, or 0 when it has none.
int headerExtensionId(const QJsonArray& routerHeaderExtensions, MediaKind kind, const QString& uri);

inline constexpr const char* kMidExtension = "urn:ietf:params:rtp-hdrext:sdes:mid";
inline constexpr const char* kRidExtension = "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id";
// The layer a retransmission repairs: the server finds a simulcast layer's repair stream by it.
inline constexpr const char* kRepairedRidExtension = "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id";
inline constexpr const char* kAudioLevelExtension = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
// Transport-wide sequence numbers, which the congestion feedback of the server refers to.
inline constexpr const char* kTransportSequenceExtension =
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";

}  // namespace zelvaro::media::gst
