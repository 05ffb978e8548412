#pragma once

#include <QTimer>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "lip_syncer.h"
#include "receive_tuner.h"
#include "recv_lines.h"
#include "rtp_capabilities.h"
#include "serial_queue.h"
#include "webrtc_consumer.h"
#include "webrtc_session.h"

namespace zelvaro::media::gst {

// The receive transport: one webrtcbin answering an offer we build from the consumers' RTP parameters, an m-line per
// consumer, a closed consumer's m-line taken over by the next consumer of its kind. Received pads are matched to
// consumers by SSRC, since after a renegotiation webrtcbin may attach a new SSRC to another transceiver; retransmission
// is asked per SSRC for video only. A closed consumer's stream is let go of at once, up to its jitter buffer.
class WebRtcRecvTransport : public sfu::RecvTransport, public std::enable_shared_from_this<WebRtcRecvTransport> {
 public:
  // More consumers than this at once are refused: every one costs an m-line, a jitter buffer and a decoder.
  static constexpr int kMaxConsumers = 500;

  // What the transport holds now, for tests and benchmarks that check nothing grows as consumers come and go.
  struct Footprint {
    int offeredLines = 0;   // m-lines of the last offer webrtcbin took, the standby one included
    int transceivers = 0;   // webrtcbin's
    int receivedPads = 0;   // webrtcbin's source pads, one per received stream
    int jitterBuffers = 0;  // in the RTP session
    int records = 0;        // entries of this transport's per-stream records
  };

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
  Footprint footprint() const;

 private:
  // Sets the offer of the m-lines as they are now (`offered` tells whether webrtcbin took it), answers it, connects the
  // first time, and applies the answer.
  QCoro::Task<> negotiate(bool* offered);
  // Makes every consumer asked for since the last negotiation and announces them after one offer/answer exchange.
  QCoro::Task<> runConsumes();
  // Gives every transceiver codec preferences of its kind, so the next answer keeps an m-line's transceiver when a new
  // consumer takes the m-line over.
  void settleTransceivers();
  void onPad(GstPad* pad);
  void attachTee(quint32 ssrc);
  void release(quint32 ssrc);
  void onJitterBuffer(GstElement* jitterBuffer, guint session, guint ssrc);
  // The RTP session forgot a source (streaming thread).
  void onSourceGone(guint ssrc);
  // A consumer closed: its m-line is rejected in the next offer and its stream goes.
  void forget(const ConsumerMedia& media);
  // Takes a received stream out of the pipeline: its tee, webrtcbin's pad and the RTP session's jitter buffer.
  void drop(quint32 ssrc);
  // Drops a stream that came with no consumer (a late packet of one closed, or one nobody asked for) in a while,
  // unless a consumer has taken it by then.
  void dropUnclaimed(quint32 ssrc);

  std::unique_ptr<WebRtcSession> session_;
  ReceiveTuner tuner_;
  LipSyncer lips_;
  QTimer tuneTimer_;
  sfu::ConsumerDelivery onConsumer_;
  AudioPlayout* playout_;
  SerialQueue queue_;
  bool connected_ = false;
  bool closed_ = false;
  int version_ = 1;
  int offeredLines_ = 0;
  struct PendingConsume {
    sfu::ConsumeOptions options;
    ConsumerMedia media;
  };
  std::vector<PendingConsume> pending_;  // asked for, waiting for the next negotiation
  RecvLines lines_;
  std::map<quint32, std::weak_ptr<WebRtcConsumer>> consumers_;  // by media SSRC, while open
  mutable std::mutex streamsLock_;                              // GStreamer threads read these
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
