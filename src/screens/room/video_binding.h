#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <memory>

#include "stream_ref.h"

namespace zelvaro::media::gst {
class GstVideoRenderer;
}

namespace zelvaro {

// How many renderers the views made, bound and released in this process; read by tests and the room benchmark.
struct VideoBindingStats {
  int created = 0;   // renderers made
  int live = 0;      // renderers made and not yet released
  int binds = 0;     // sources really bound: a stream with another identifier than the one shown
  int released = 0;  // renderers released
};

// The renderer of one video view (the room's `_Video`, the pre-join preview): made with the view, initialised at
// once, bound to `stream` once initialised; a new stream is bound only when its identifier differs from the one
// shown; cleared and released when the view goes. A view removed before initialisation ended binds nothing.
class VideoBinding : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // A streamRef; anything else (undefined, null) means no stream.
  Q_PROPERTY(QVariant stream READ streamValue WRITE setStreamValue NOTIFY streamChanged)
  Q_PROPERTY(QObject* renderer READ renderer CONSTANT)
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
  Q_PROPERTY(int binds READ binds NOTIFY bindsChanged)
  Q_PROPERTY(QString boundId READ boundId NOTIFY bindsChanged)

 public:
  explicit VideoBinding(QObject* parent = nullptr);
  ~VideoBinding() override;

  StreamRef stream() const { return stream_; }
  void setStream(const StreamRef& stream);
  QVariant streamValue() const { return QVariant::fromValue(stream_); }
  void setStreamValue(const QVariant& value) { setStream(value.value<StreamRef>()); }
  QObject* renderer() const;
  bool ready() const { return ready_; }
  int binds() const { return binds_; }
  QString boundId() const { return bound_.id(); }

  static VideoBindingStats stats();
  static void resetStats();

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void streamChanged();
  void readyChanged();
  void bindsChanged();

 private:
  void bind();

  std::shared_ptr<media::gst::GstVideoRenderer> renderer_;
  StreamRef stream_;  // what the view holds
  StreamRef bound_;   // what the renderer shows
  bool ready_ = false;
  bool started_ = false;
  int binds_ = 0;
};

}  // namespace zelvaro
