#pragma once

#include <QList>

#include "fake_media.h"
#include "media_error.h"
#include "one_shot.h"

namespace zelvaro::test {

// A capture source whose devices are scripted: which are present, which refuse to open, and whether answers wait for
// a gate. A request is all or nothing and tries the microphone first, as the GStreamer engine does.
class FakeCapture : public media::CaptureSource {
 public:
  bool camera = true;
  bool microphone = true;
  bool cameraBlocked = false;  // present but refusing, like a device denied or held by another program
  bool microphoneBlocked = false;
  // The device a request without an id opens: the system's default.
  QString defaultCamera = QStringLiteral("Camera");
  QString defaultMicrophone = QStringLiteral("Microphone");
  OneShot<bool>::Ptr gate;  // when set, every answer waits until it is fulfilled
  QList<media::CaptureConstraints> requests;
  std::vector<std::shared_ptr<FakeStream>> opened;

  QCoro::Task<media::StreamPtr> openUserMedia(media::CaptureConstraints constraints) override {
    requests.append(constraints);
    if (gate)
      co_await OneShot<bool>::wait(gate, std::chrono::hours(1));
    if (constraints.audio)
      refuseUnless(microphone, microphoneBlocked);
    if (constraints.video)
      refuseUnless(camera, cameraBlocked);
    opened.push_back(captureStream(constraints.audio, constraints.video,
                                   constraints.audioDeviceId.isEmpty() ? defaultMicrophone : constraints.audioDeviceId,
                                   constraints.videoDeviceId.isEmpty() ? defaultCamera : constraints.videoDeviceId));
    co_return media::StreamPtr(opened.back());  // a copy: QCoro moves from what co_return names
  }
  QCoro::Task<std::vector<media::DesktopSource>> desktopSources() override { co_return {}; }
  QCoro::Task<media::StreamPtr> openDisplay(QString) override {
    throw media::MediaError(QStringLiteral("no display capture here"));
  }
  QCoro::Task<media::Still> stillOf(QString, int, int) override { co_return media::Still{}; }

 private:
  static void refuseUnless(bool present, bool blocked) {
    if (!present)
      throw media::MediaError(QStringLiteral("device not found"), media::MediaFailure::NotFound);
    if (blocked)
      throw media::MediaError(QStringLiteral("device blocked"), media::MediaFailure::Blocked);
  }
};

}  // namespace zelvaro::test
