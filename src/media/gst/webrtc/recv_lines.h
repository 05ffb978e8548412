#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

#include "remote_sdp.h"

namespace zelvaro::media::gst {

// The receive offer's m-lines after the standby one, kept as mediasoup-client keeps its remote SDP: a closed
// consumer's m-line stays, rejected, until a later consumer takes its place, so the offer (and webrtcbin's
// transceivers) grow only to the most consumers held at once. Only a consumer of the same kind takes a place over:
// webrtcbin (1.22) hands a new mid the transceiver of its m-line, and does not support that transceiver's change of
// kind.
class RecvLines {
 public:
  struct Placement {
    std::size_t index = 0;
    std::optional<RecvLine> replaced;  // the closed line taken over; none for a line added at the end
  };

  // Puts `media` in the closed line of its mid or else the first closed one of its kind, else in a new line at the
  // end. Throws MediaError when an open line already has its mid.
  Placement place(ConsumerMedia media);
  // Takes back the latest placement, for an offer webrtcbin refused and so never held.
  void unplace(const Placement& placement);
  // Closes the open line of `mid`, if there is one.
  void close(const QString& mid);

  const std::vector<RecvLine>& lines() const { return lines_; }

 private:
  std::vector<RecvLine> lines_;
};

}  // namespace zelvaro::media::gst
