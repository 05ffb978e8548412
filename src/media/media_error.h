#pragma once

#include "user_error.h"

namespace zelvaro::media {

// Why a device did not open: the user can allow a blocked device, not one that isn't there.
enum class MediaFailure {
  Other,
  NotFound,  // no such device is present
  Blocked,   // the device is there but refuses to start: permission denied, or held by another program
};

// A failure of the media engine or the SFU client: a device that cannot be opened, a transport or producer the
// library refuses to create.
class MediaError : public UserError {
 public:
  explicit MediaError(QString message, MediaFailure failure = MediaFailure::Other)
      : UserError(std::move(message)), failure(failure) {}

  MediaFailure failure;
};

}  // namespace zelvaro::media
