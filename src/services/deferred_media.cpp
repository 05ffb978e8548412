/*
 * Postpones building the media engine until something first needs it. engine() calls the factory
 * once and keeps the result. It also relays the real device catalog's change notices to this
 * object's own catalog listeners. The nested Capture and Devices objects look like a capture
 * source and a device catalog, but every call goes through engine(), so the first call of any of
 * them builds the engine and then forwards to the real part.
 */
#include "deferred_media.h"

namespace zelvaro {

DeferredMediaEngine::DeferredMediaEngine(std::function<MediaEngine()> make) : make_(std::move(make)) {}

MediaEngine& DeferredMediaEngine::engine() {
  // The factory runs only on the first call; later calls return the same engine.
  if (!engine_) {
    engine_ = make_();
    if (engine_->devices)
      relay_ = engine_->devices->onChange([this] { devices_.relayChange(); });
  }
  return *engine_;
}

// The engine keeps its capture for as long as this stand-in lives, so the capture's own task may be handed on.
QCoro::Task<media::StreamPtr> DeferredMediaEngine::Capture::openUserMedia(media::CaptureConstraints constraints) {
  return owner_.engine().capture->openUserMedia(std::move(constraints));
}

QCoro::Task<std::vector<media::DesktopSource>> DeferredMediaEngine::Capture::desktopSources() {
  return owner_.engine().capture->desktopSources();
}

QCoro::Task<media::StreamPtr> DeferredMediaEngine::Capture::openDisplay(QString sourceId) {
  return owner_.engine().capture->openDisplay(std::move(sourceId));
}

// The still request is forwarded unchanged, with its size limits, to the real capture.
QCoro::Task<media::Still> DeferredMediaEngine::Capture::stillOf(QString sourceId, int maxWidth, int maxHeight) {
  return owner_.engine().capture->stillOf(std::move(sourceId), maxWidth, maxHeight);
}

// Device lists are read from the real catalog at call time, never cached here.
std::vector<media::DeviceEntry> DeferredMediaEngine::Devices::devices(media::DeviceRole role) {
  return owner_.engine().devices->devices(role);
}

void DeferredMediaEngine::Devices::useSpeaker(const QString& id) {
  owner_.engine().devices->useSpeaker(id);
}

void DeferredMediaEngine::Devices::playSound(media::Sound sound) {
  owner_.engine().devices->playSound(sound);
}

}  // namespace zelvaro
