#pragma once

#include <QObject>
#include <QPointer>
#include <QVideoSink>

#include "media.h"
#include "video_frames.h"

namespace zelvaro::media::gst {

// One view's renderer: shows the first video track of its source stream in `videoSink`, which a QML VideoOutput
// provides. Views of the same track share that track's single conversion.
class GstVideoRenderer : public QObject, public VideoRenderer {
  Q_OBJECT
  Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)

 public:
  explicit GstVideoRenderer(QObject* parent = nullptr);
  ~GstVideoRenderer() override;

  QCoro::Task<> initialise() override;
  void setSource(StreamPtr stream) override;
  QCoro::Task<> release() override;

  QVideoSink* videoSink() const { return sink_; }
  void setVideoSink(QVideoSink* sink);
  bool initialised() const { return initialised_; }
  // How many times a source was really bound; setting the stream already shown does not count.
  int binds() const { return binds_; }

 Q_SIGNALS:
  void videoSinkChanged();

 private:
  void unbind();

  QPointer<QVideoSink> sink_;
  QPointer<VideoFrameHub> hub_;
  StreamPtr stream_;
  bool initialised_ = false;
  int binds_ = 0;
};

}  // namespace zelvaro::media::gst
