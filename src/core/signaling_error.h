#pragma once

#include "user_error.h"

namespace zelvaro {

// A failed signaling request or connection.
class SignalingError : public UserError {
 public:
  using UserError::UserError;

  // "Exception: " followed by the message, as host actions show it.
  QString toString() const { return QStringLiteral("Exception: ") + message; }
};

}  // namespace zelvaro
