#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <exception>

#include "sfu.h"

namespace zelvaro::media::gst {

// The server answers the events through the signaling channel, which has its own limits; this one only keeps a step
// from waiting forever on a handler that never answers.
inline constexpr std::chrono::seconds kHandlerLimit{30};

// The text of a failure an event handler passed back.
QString failureText(std::exception_ptr failure);

// Raises the transport's "connect" event with our DTLS parameters and waits for its answer; throws MediaError when
// the handler fails it or never answers.
QCoro::Task<> raiseConnect(sfu::Transport& transport, QJsonObject dtlsParameters);

}  // namespace zelvaro::media::gst
