#pragma once

#include <QTimer>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "receive_tuner.h"
#include "remote_sdp.h"
#include "rtp_capabilities.h"
#include "serial_queue.h"
#include "webrtc_consumer.h"
#include "webrtc_session.h"

namespace zelvaro::media::gst {

// The receive transport: one webrtcbin answering an offer we build from the consumers' RTP parameters, an m-line per
// consumer (only ever added). Received pads are matched to consumers by SSRC, since after a renegotiation webrtcbin
// may attach a new SSRC to another transceiver; retransmission is asked per SSRC for video only.
class WebRtcRecvTransport : public sfu::RecvTransport, public std::enable_shared_from_this<WebRtcRecvTransport> {
 public:
  WebRtcRecvTransport(TransportRecord record, const WebRtcOptions& options, std::shared_ptr<PathEstimate> path,
                      sfu::ConsumerDelivery onConsumer, AudioPlayout* playout);
  ~WebRtcRecvTransport() override;

  QString id() const override { return session_->record().id; }
  QCoro::Task<QJsonValue> getStats() override;
  QCoro::Task<> restartIce(QJsonObject iceParameters) override;
  void close() override;
  bool closed() const override { return closed_; }
  void consume(sfu::ConsumeOptions options) override;
  // Negotiates the media-less first m-line and raises "connect", so ICE and DTLS are done before the first consumer
  // and the server asks for its first keyframe as soon as that consumer is resumed. Called once, right after creation;
  // the "connect" handler is installed by then (the event comes after two round trips to webrtcbin).
  void standBy();

 private:
  // Sets the offer with every consumer so far (`offered` tells whether webrtcbin took it), answers it, connects the
  // first time, and applies the answer.
  QCoro::Task<> negotiate(bool* offered);
  QCoro::Task<> runConsume(sfu::ConsumeOptions options, ConsumerMedia media);
  void onPad(GstPad* pad);
  void attachTee(quint32 ssrc);
  void release(quint32 ssrc);
  void onJitterBuffer(GstElement* jitterBuffer, guint session, guint ssrc);

  std::unique_ptr<WebRtcSession> session_;
  ReceiveTuner tuner_;
  QTimer tuneTimer_;
  sfu::ConsumerDelivery onConsumer_;
  AudioPlayout* playout_;
  SerialQueue queue_;
  bool connected_ = false;
  bool closed_ = false;
  int version_ = 1;
  std::vector<ConsumerMedia> media_;
  std::map<quint32, std::weak_ptr<WebRtcConsumer>> consumers_;  // by media SSRC
  std::mutex streamsLock_;                                      // GStreamer threads read these
  std::set<quint32> repaired_;                                  // SSRCs whose losses are asked for again
  std::set<quint32> video_;                                     // SSRCs of video consumers
  // One received SSRC in the session's pipeline: its tee, held shut until a consumer takes it, so the keyframe the
  // server sends first is not thrown away.
  struct Arrival {
    GstElement* tee = nullptr;
    GstPad* entry = nullptr;  // the tee's sink pad, referenced while held
    gulong hold = 0;
  };
  std::map<quint32, Arrival> arrivals_;  // per received SSRC, in the session's pipeline
};

}  // namespace zelvaro::media::gst
