#include <mutex>

#include "gst_ptr.h"
#include "media_log.h"

Q_LOGGING_CATEGORY(lcMedia, "zelvaro.media")

namespace zelvaro::media::gst {

void ensureGStreamer() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

}  // namespace zelvaro::media::gst
