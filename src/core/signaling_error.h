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

// The server answered a request with an error, as opposed to a time-out or a lost channel.
class SignalingRefusal : public SignalingError {
 public:
  using SignalingError::SignalingError;
};

}  // namespace zelvaro
