#pragma once

#include <QString>

namespace zelvaro {

// Inside a catch block: the message a screen shows for the exception being handled. Service and signaling failures
// carry their own; anything else gets one plain sentence instead of travelling on unhandled.
QString messageOfCurrentException();

}  // namespace zelvaro
