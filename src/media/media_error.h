#pragma once

#include "user_error.h"

namespace zelvaro::media {

// A failure of the media engine or the SFU client: a device that cannot be opened, a transport or producer the
// library refuses to create.
class MediaError : public UserError {
 public:
  using UserError::UserError;
};

}  // namespace zelvaro::media
