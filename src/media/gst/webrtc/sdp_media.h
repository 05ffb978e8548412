#pragma once

#include <gst/sdp/sdp.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace zelvaro::media::gst {

// One codec of an m-line as our own offer states it.
struct SdpCodec {
  int payloadType = -1;
  QString name;  // "VP8", "opus", "rtx"
  int clockRate = 0;
  int channels = 0;                // 0 when not stated
  QStringList fmtp;                // "key=value" items
  QStringList feedback;            // "nack", "nack pli", ...
  int apt() const;                 // the codec an rtx codec repairs, or -1
  QJsonObject parameters() const;  // fmtp as a mediasoup parameters object; numbers stay numbers
};

// The parts of one m-line of an SDP that the mediasoup mapping needs.
struct SdpMedia {
  QString kind;  // "audio" or "video"
  QString mid;
  std::vector<SdpCodec> codecs;                           // in the m-line's order
  std::vector<std::pair<int, QString>> extensions;        // id, uri
  QStringList rids;                                       // sending rids in order
  std::vector<std::pair<quint32, QString>> ssrcs;         // ssrc, cname (empty when not stated)
  std::vector<std::pair<QString, QString>> fingerprints;  // algorithm, value
  QString setup;
};

std::vector<SdpMedia> readSdpMedia(const GstSDPMessage* message);

}  // namespace zelvaro::media::gst
