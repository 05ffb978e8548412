#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "gst_ptr.h"
#include "media.h"
#include "track_output.h"
#include "video_frames.h"

namespace zelvaro::media::gst {

// A camera or microphone track. Its pipeline runs from the device through the constraints and an on/off gate into a
// tee named "out", where views and senders attach their branches.
class CaptureTrack : public QObject, public MediaTrack, public VideoFrameSource, public TrackOutput {
  Q_OBJECT

 public:
  // Takes the pipeline, which holds elements named "source", "gate" and "out".
  CaptureTrack(MediaKind kind, GstElement* pipeline, QString deviceName);
  ~CaptureTrack() override;

  QString id() const override { return id_; }
  MediaKind kind() const override { return kind_; }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override;
  void stop() override;
  bool stopped() const override { return !pipeline_; }
  VideoFrameHub* videoFrames() override;

  // Plays the pipeline and completes with the first captured buffer; fails with a Blocked MediaError, releasing the
  // device, when the device refuses or stays silent past `limit` (denied, or held by another program).
  QCoro::Task<> start(std::chrono::milliseconds limit);
  GstElement* pipeline() const override { return pipeline_.get(); }
  QString deviceId() const override { return deviceName_; }
  // A microphone's peak level before its on/off gate, so a meter moves while muted too.
  double level() const override { return level_; }
  // Read from what the device element negotiated.
  DeviceVideoFormat deviceFormat() const override;
  // Ends the track once `present` says its source has gone, asking every `interval`.
  void watchPresence(std::function<bool()> present, std::chrono::milliseconds interval);

 Q_SIGNALS:
  // The first buffer arrived (empty reason) or the pipeline failed first.
  void settled(QString failure);

 private:
  void fail(const QString& reason);
  void release();
  QString unavailable() const;
  static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer self);
  static GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  static GstPadProbeReturn onSamples(GstPad* pad, GstPadProbeInfo* info, gpointer self);

  QString id_;
  MediaKind kind_;
  QString deviceName_;
  GstPtr<GstElement> pipeline_;
  std::unique_ptr<VideoFrameHub> frames_;
  std::atomic<bool> enabled_ = true;
  std::atomic<bool> flowing_ = false;
  std::atomic<double> level_ = 0;
  bool started_ = false;
};

}  // namespace zelvaro::media::gst
