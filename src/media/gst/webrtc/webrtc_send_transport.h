#pragma once

#include <QCoroTask>
#include <memory>
#include <mutex>
#include <vector>

#include "path_estimate.h"
#include "rtp_capabilities.h"
#include "send_rate_control.h"
#include "serial_queue.h"
#include "webrtc_producer.h"
#include "webrtc_session.h"

namespace zelvaro::media::gst {

// The send transport: one webrtcbin offering an m-line per producer (m-lines are only ever added), answered by an SDP
// we build from the server's transport record; keyframe requests from the server reach the encoder of their SSRC.
class WebRtcSendTransport : public sfu::SendTransport, public std::enable_shared_from_this<WebRtcSendTransport> {
 public:
  WebRtcSendTransport(TransportRecord record, std::shared_ptr<const DeviceCapabilities> capabilities,
                      const WebRtcOptions& options, std::shared_ptr<PathEstimate> path,
                      sfu::ProducerDelivery onProducer);
  ~WebRtcSendTransport() override;

  QString id() const override { return session_->record().id; }
  QCoro::Task<QJsonValue> getStats() override;
  QCoro::Task<> restartIce(QJsonObject iceParameters) override;
  void close() override;
  bool closed() const override { return closed_; }
  void produce(sfu::ProduceOptions options) override;
  sfu::LinkReport uplink() const override { return rate_.uplink(); }

 private:
  QCoro::Task<> runProduce(sfu::ProduceOptions options, ChainPlan plan);
  ChainPlan planFor(const sfu::ProduceOptions& options) const;
  // Routes keyframe requests to the encoders and sets how often sender reports go out.
  void setUpRtpSession();
  void mapRepairStreams();
  void onFeedback(guint type, guint fbtype, guint mediaSsrc, GstBuffer* fci);

  std::unique_ptr<WebRtcSession> session_;
  SendRateControl rate_;
  std::shared_ptr<const DeviceCapabilities> capabilities_;
  sfu::ProducerDelivery onProducer_;
  SerialQueue queue_;
  bool connected_ = false;
  bool closed_ = false;
  bool routing_ = false;
  int nextMid_ = 0;
  QString cname_;
  std::vector<std::weak_ptr<WebRtcProducer>> producers_;
  std::mutex chainsLock_;  // the RTP session's thread looks up encoders here
  std::vector<std::shared_ptr<ProducerChain>> chains_;
};

}  // namespace zelvaro::media::gst
