#pragma once

#include <QJsonObject>
#include <QString>
#include <vector>

namespace zelvaro::media::gst {

struct IceCandidate {
  QString foundation;
  quint32 priority = 0;
  QString address;
  int port = 0;
  QString protocol;  // "udp" or "tcp"
  QString type;      // "host", mostly, for a server
  QString tcpType;   // for tcp only
};

struct DtlsFingerprint {
  QString algorithm;  // "sha-256", ...
  QString value;      // upper-case hex pairs joined by ':'
};

struct IceCredentials {
  QString usernameFragment;
  QString password;
};

// The server's record of one WebRTC transport, checked so that nothing in it can change the SDP it is written into.
struct TransportRecord {
  QString id;
  IceCredentials ice;
  std::vector<IceCandidate> candidates;
  std::vector<DtlsFingerprint> fingerprints;
};

// Throw MediaError when a field is missing, of the wrong type or not in its expected form.
TransportRecord parseTransportRecord(const QJsonObject& record);
IceCredentials parseIceCredentials(const QJsonObject& iceParameters);

// "candidate:<foundation> 1 <protocol> <priority> <address> <port> typ <type>[ tcptype <t>]"
QString candidateAttribute(const IceCandidate& candidate);
// Whether every candidate is a loopback address (a server on this machine).
bool loopbackOnly(const TransportRecord& record);

// Throws MediaError unless `text` matches `pattern` completely; the one gate for server text entering an SDP.
QString sdpToken(const QString& text, const char* pattern);

}  // namespace zelvaro::media::gst
