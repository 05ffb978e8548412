#pragma once

#include "timings.h"

namespace zelvaro {

// The timings the screens use for their requests and banners: the product's values unless a test scaled them.
const Timings& screenTimings();
void setScreenTimings(const Timings& timings);

}  // namespace zelvaro
