#pragma once

#include <gst/gst.h>

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

#include "bandwidth_estimator.h"
#include "layer_allocator.h"
#include "opus_loss_hint.h"
#include "path_estimate.h"
#include "producer_chain.h"
#include "sfu.h"

namespace zelvaro::media::gst {

// Fits what a send transport sends to what its uplink carries: reads the server's congestion feedback from the RTP
// session, estimates the uplink, and turns camera layers and the screen's frame rate and size up and down; measures the
// round trip to the server for the whole connection. Lives on the UI thread; the feedback reaches it queued.
class SendRateControl : public QObject {
  Q_OBJECT

 public:
  explicit SendRateControl(std::shared_ptr<PathEstimate> path);
  ~SendRateControl() override;

  // Listens to the transport's RTP session; called again after each negotiation, it does nothing once listening.
  void attach(GstElement* rtpbin);
  // A producer's chain, with the producer's source ("mic", "cam", "screen").
  void add(const QString& source, std::shared_ptr<ProducerChain> chain);
  void remove(const std::shared_ptr<ProducerChain>& chain);
  void stop();

  sfu::LinkReport uplink() const;

  // Feedback as the RTP session reports it, on our own clock; public for the transport's probe and for tests.
  void onFeedback(const std::vector<PacketResult>& packets);

 private:
  struct Entry {
    QString source;
    std::shared_ptr<ProducerChain> chain;
  };
  void reconfigure();
  void apply(const AllocationPlan& plan);
  void checkFeedback();
  void readReports();
  const Entry* find(const char* source) const;

  std::shared_ptr<PathEstimate> path_;
  std::vector<Entry> entries_;
  std::unique_ptr<BandwidthEstimator> estimator_;
  LayerAllocator allocator_{AllocatorConfig{}};
  std::vector<std::size_t> cameraOrder_;  // allocator layer (lowest first) → the camera plan's layer index
  GObject* rtpSession_ = nullptr;         // referenced
  GstPad* feedbackPad_ = nullptr;         // referenced
  gulong feedbackProbe_ = 0;
  QTimer reports_;
  QTimer watch_;
  bool heard_ = false;    // congestion feedback has arrived: the estimate means something
  int carried_ = -1;      // camera layers the last plan kept on
  bool stalled_ = false;  // feedback stopped: the path is down, video waits at its least
  qint64 lastFeedbackMs_ = 0;
  qint64 resumedMs_ = 0;
  double reportedLoss_ = -1;
  OpusLossHint lossHint_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zelvaro::media::gst
