#pragma once

#include <memory>
#include <vector>

#include "fake_sfu.h"
#include "media.h"

namespace zelvaro::test {

// The scripted SFU client with pictures: everything is FakeSfu's, except that the stream of each received video
// (camera or screen) holds one of `pictures` (in turn) under the consumer's own stream identifier, so renderers draw
// real frames. The picture tracks are shared and never stopped by a consumer.
class PictureSfu : public sfu::Client {
 public:
  PictureSfu(std::shared_ptr<FakeSfu> inner, std::vector<media::TrackPtr> pictures);
  std::unique_ptr<sfu::Device> createDevice() override;

  media::TrackPtr nextPicture();

 private:
  std::shared_ptr<FakeSfu> inner_;
  std::vector<media::TrackPtr> pictures_;
  size_t next_ = 0;
};

}  // namespace zelvaro::test
