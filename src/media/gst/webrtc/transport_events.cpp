/*
 * Bridges the transport's "connect" event to a coroutine: the handler's success and failure
 * callbacks settle one shared one-shot result, which raiseConnect awaits for at most kHandlerLimit
 * before it throws.
 */
#include "transport_events.h"

#include "media_error.h"
#include "one_shot.h"

namespace zelvaro::media::gst {

// A null failure and an exception not derived from std::exception both come out as "refused".
QString failureText(std::exception_ptr failure) {
  if (!failure)
    return QStringLiteral("refused");
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("refused");
  }
}

QCoro::Task<> raiseConnect(sfu::Transport& transport, QJsonObject dtlsParameters) {
  const auto done = OneShot<bool>::create();
  transport.onConnect(
      sfu::ConnectEvent{std::move(dtlsParameters), [done] { done->fulfil(true); },
                        [done](std::exception_ptr failure) { done->fail(MediaError(failureText(failure))); }});
  if (!co_await OneShot<bool>::wait(done, kHandlerLimit))
    throw MediaError(QStringLiteral("The server did not confirm the connection."));
}

}  // namespace zelvaro::media::gst
