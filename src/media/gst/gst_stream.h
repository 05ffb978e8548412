#pragma once

#include <QUuid>

#include "media.h"

namespace zelvaro::media::gst {

// A fixed set of tracks under a fresh id.
class GstStream : public MediaStream {
 public:
  explicit GstStream(std::vector<TrackPtr> tracks)
      : id_(QUuid::createUuid().toString(QUuid::WithoutBraces)), tracks_(std::move(tracks)) {}
  QString id() const override { return id_; }
  std::vector<TrackPtr> tracks() const override { return tracks_; }

 private:
  QString id_;
  std::vector<TrackPtr> tracks_;
};

}  // namespace zelvaro::media::gst
