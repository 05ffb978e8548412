/*
 * Ties one GStreamer video renderer to one QML view. The view's construction creates the renderer.
 * componentComplete starts a detached initialisation, and only when it ends does the renderer get
 * bound to the current stream. setStream rebinds only once ready_ is set. bind() skips the
 * renderer when the stream's identifier is unchanged. The destructor hands the renderer to a
 * detached release task. A process-wide VideoBindingStats counts renderers created, live, bound
 * and released.
 */
#include "video_binding.h"

#include <QPointer>
#include <QtQml/QQmlExtensionPlugin>

#include "detached.h"
#include "video_renderer.h"

// The video view (Zelvaro.Media) is a static QML module: imported here, it comes with every program that links the
// screens.
Q_IMPORT_QML_PLUGIN(Zelvaro_MediaPlugin)

namespace zelvaro {

namespace {

// One counter set shared by every view in the process, built on first use.
VideoBindingStats& counters() {
  static VideoBindingStats stats;
  return stats;
}

QCoro::Task<> initialise(std::shared_ptr<media::gst::GstVideoRenderer> renderer, QPointer<VideoBinding> view,
                         std::function<void()> done) {
  co_await renderer->initialise();
  // done captures the view's this; the QPointer check keeps it from running after the view was
  // destroyed during initialisation.
  if (view)
    done();
}

QCoro::Task<> release(std::shared_ptr<media::gst::GstVideoRenderer> renderer) {
  // A renderer whose initialisation never finished has no source to clear.
  if (renderer->initialised())
    renderer->setSource(nullptr);
  co_await renderer->release();
  // live drops only once release has finished, so it counts renderers still being torn down.
  --counters().live;
  ++counters().released;
}

}  // namespace

VideoBinding::VideoBinding(QObject* parent)
    : QObject(parent), renderer_(std::make_shared<media::gst::GstVideoRenderer>()) {
  ++counters().created;
  ++counters().live;
}

VideoBinding::~VideoBinding() {
  // The renderer moves into the task, which keeps it alive until release completes after the view
  // is gone.
  runDetached(release(std::move(renderer_)), "video renderer release");
}

QObject* VideoBinding::renderer() const {
  return renderer_.get();
}

void VideoBinding::componentComplete() {
  // QML may complete a component once; the flag keeps initialisation from starting twice.
  if (started_)
    return;
  started_ = true;
  runDetached(initialise(renderer_, QPointer(this),
                         [this] {
                           ready_ = true;
                           bind();
                           Q_EMIT readyChanged();
                         }),
              "video renderer initialisation");
}

void VideoBinding::setStream(const StreamRef& stream) {
  if (stream.stream == stream_.stream)
    return;
  stream_ = stream;
  Q_EMIT streamChanged();
  if (ready_)
    bind();
}

void VideoBinding::bind() {
  // Another object of the same stream (a rebuilt record) costs the renderer nothing.
  if (stream_ == bound_) {
    // The new StreamRef is kept even though it compares equal, so bound_ holds the newest stream
    // object.
    bound_ = stream_;
    return;
  }
  bound_ = stream_;
  renderer_->setSource(bound_.stream);
  // Clearing to no stream is not counted as a bind.
  if (bound_.present()) {
    ++binds_;
    ++counters().binds;
  }
  Q_EMIT bindsChanged();
}

VideoBindingStats VideoBinding::stats() {
  return counters();
}

void VideoBinding::resetStats() {
  const int live = counters().live;
  // Renderers still in existence stay counted as live across a reset.
  counters() = VideoBindingStats{};
  counters().live = live;
}

}  // namespace zelvaro
