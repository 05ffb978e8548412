#pragma once

#include <QStringList>

#include "fake_media.h"
#include "media_error.h"
#include "one_shot.h"

namespace zelvaro::test {

// The display side of a capture source: each display opened holds one video track "screen-track".
class FakeDisplay : public media::CaptureSource {
 public:
  bool refuse = false;      // every display capture fails, as for a source that went away
  OneShot<bool>::Ptr gate;  // when set, display captures wait until it is fulfilled
  QStringList requested;    // the source ids asked for, in order
  std::vector<std::shared_ptr<FakeStream>> opened;

  QCoro::Task<media::StreamPtr> openUserMedia(media::CaptureConstraints) override {
    throw media::MediaError(QStringLiteral("no camera here"));
  }
  QCoro::Task<std::vector<media::DesktopSource>> desktopSources() override { co_return {}; }
  QCoro::Task<media::Still> stillOf(QString, int, int) override { co_return media::Still{}; }
  QCoro::Task<media::StreamPtr> openDisplay(QString sourceId) override {
    requested << sourceId;
    if (gate)
      co_await OneShot<bool>::wait(gate, std::chrono::minutes(1));
    if (refuse)
      throw media::MediaError(QStringLiteral("The shared window was closed."));
    opened.push_back(std::make_shared<FakeStream>(QStringLiteral("display-") + sourceId,
                                                  std::vector<media::TrackPtr>{std::make_shared<FakeTrack>(
                                                      QStringLiteral("screen-track"), media::MediaKind::Video)}));
    co_return media::StreamPtr(opened.back());  // a copy: QCoro moves from what co_return names
  }
};

}  // namespace zelvaro::test
