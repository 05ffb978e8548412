/*
 * Binds one QVideoSink to the frame hub of a stream's first video track, so the sink gets pictures
 * while it is bound. setSource and setVideoSink move the subscription along, and unbind drops it.
 * release also marks the renderer uninitialised, so any later source is ignored.
 */
#include "video_renderer.h"

#include "gst_ptr.h"
#include "media_log.h"

namespace zelvaro::media::gst {

GstVideoRenderer::GstVideoRenderer(QObject* parent) : QObject(parent) {}

GstVideoRenderer::~GstVideoRenderer() {
  unbind();
}

QCoro::Task<> GstVideoRenderer::initialise() {
  ensureGStreamer();
  initialised_ = true;
  co_return;
}

void GstVideoRenderer::setSource(StreamPtr stream) {
  if (!initialised_) {
    qCWarning(lcMedia) << "a source was set on a renderer that is not initialised";
    return;
  }
  // The same stream id, or null twice, keeps the current binding and does not count in binds_.
  if ((stream && stream_ && stream->id() == stream_->id()) || (!stream && !stream_))
    return;
  unbind();
  stream_ = std::move(stream);
  if (!stream_)
    return;
  ++binds_;
  // A track that is not a VideoFrameSource, or one that has stopped, leaves hub_ null and the sink
  // unfed.
  if (auto* source = dynamic_cast<VideoFrameSource*>(stream_->firstOf(MediaKind::Video).get()))
    hub_ = source->videoFrames();
  if (hub_)
    hub_->subscribe(sink_);
}

QCoro::Task<> GstVideoRenderer::release() {
  unbind();
  initialised_ = false;
  co_return;
}

void GstVideoRenderer::setVideoSink(QVideoSink* sink) {
  if (sink == sink_)
    return;
  if (hub_) {
    hub_->unsubscribe(sink_);
    hub_->subscribe(sink);
  }
  sink_ = sink;
  Q_EMIT videoSinkChanged();
}

void GstVideoRenderer::unbind() {
  if (hub_)
    hub_->unsubscribe(sink_);
  hub_ = nullptr;
  stream_.reset();
}

}  // namespace zelvaro::media::gst
