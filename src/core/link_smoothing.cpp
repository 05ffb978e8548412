#include "link_smoothing.h"

#include <algorithm>
#include <utility>

namespace zelvaro {

bool SmoothedLink::add(LinkQuality rating) {
  const LinkQuality before = shown_;
  const LinkQuality previous = std::exchange(last_, rating);
  if (!std::exchange(hasLast_, true))
    return false;
  const bool previousKnown = previous != LinkQuality::Unknown;
  const bool ratingKnown = rating != LinkQuality::Unknown;
  if (!previousKnown && !ratingKnown) {
    shown_ = LinkQuality::Unknown;
  } else if (previousKnown && ratingKnown) {
    const auto [better, worse] = std::minmax(previous, rating);
    // From nothing shown, the better one: a first poor rating needs a second to show.
    if (shown_ == LinkQuality::Unknown || better > shown_)
      shown_ = better;
    else if (worse < shown_)
      shown_ = worse;
  }
  return shown_ != before;
}

}  // namespace zelvaro
