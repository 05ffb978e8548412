#pragma once

#include <QList>

#include "fake_media.h"
#include "media_error.h"
#include "one_shot.h"

namespace zelvaro::test {

// A capture source whose devices are scripted: which requests succeed, and whether answers wait for a gate.
class FakeCapture : public media::CaptureSource {
 public:
  bool camera = true;       // a request with video succeeds only with a camera and a microphone
  bool microphone = true;   // an audio-only request succeeds with a microphone
  OneShot<bool>::Ptr gate;  // when set, every answer waits until it is fulfilled
  QList<media::CaptureConstraints> requests;
  std::vector<std::shared_ptr<FakeStream>> opened;

  QCoro::Task<media::StreamPtr> openUserMedia(media::CaptureConstraints constraints) override {
    requests.append(constraints);
    if (gate)
      co_await OneShot<bool>::wait(gate, std::chrono::hours(1));
    const bool granted = constraints.video ? camera && microphone : microphone;
    if (!granted)
      throw media::MediaError(QStringLiteral("device unavailable"));
    opened.push_back(captureStream(constraints.audio, constraints.video));
    co_return media::StreamPtr(opened.back());  // a copy: QCoro moves from what co_return names
  }
  QCoro::Task<std::vector<media::DesktopSource>> desktopSources() override { co_return {}; }
  QCoro::Task<media::StreamPtr> openDisplay(QString) override {
    throw media::MediaError(QStringLiteral("no display capture here"));
  }
};

}  // namespace zelvaro::test
