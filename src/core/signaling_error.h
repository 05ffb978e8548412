#pragma once

#include "user_error.h"

namespace zelvaro {

// A failed signaling request or connection.
class SignalingError : public UserError {
 public:
  using UserError::UserError;

  // The text form that host actions show: a fixed prefix, then the message.
  QString toString() const { return QStringLiteral("Exception: ") + message; }
};

}  // namespace zelvaro
