#pragma once

#include "link_quality.h"

namespace zelvaro {

// The quality shown for one link, steadied: it moves only as far as the last two ratings both go. Two worse ratings
// in a row show the milder of them, two better ones the lesser gain, two unknown ones Unknown; anything else keeps
// what is shown. So a single odd sample never reaches the screen, and a link swinging between two ratings settles.
class SmoothedLink {
 public:
  // Takes the newest rating; true when the shown quality changed.
  bool add(LinkQuality rating);
  LinkQuality shown() const { return shown_; }

 private:
  LinkQuality shown_ = LinkQuality::Unknown;
  LinkQuality last_ = LinkQuality::Unknown;
  bool hasLast_ = false;
};

}  // namespace zelvaro
