#include "heap_trim.h"

#include <QTimer>
#include <chrono>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelvaro::media::gst {

namespace {

// Long enough for the rest of a departure (its other streams, its pipelines' threads) to be let go first.
constexpr std::chrono::seconds kTrimDelay{2};

}  // namespace

void requestHeapTrim() {
#if defined(__GLIBC__)
  static QTimer* timer = [] {
    auto* made = new QTimer;
    made->setSingleShot(true);
    made->setInterval(kTrimDelay);
    QObject::connect(made, &QTimer::timeout, [] { malloc_trim(0); });
    return made;
  }();
  timer->start();
#endif
}

}  // namespace zelvaro::media::gst
