// Connection recovery and ending: ICE restarts, closes of the channel, the reconnection loop and the two closing steps.
#include <QCoroTimer>

#include "attempt_guard.h"
#include "detached.h"
#include "logging.h"
#include "meeting.h"
#include "reply_fields.h"

namespace zelvaro {

QCoro::Task<> Meeting::_restartIce(std::weak_ptr<sfu::Transport> transport) {
  const std::shared_ptr<Signaling> channel = signaling_;
  const std::shared_ptr<sfu::Transport> target = transport.lock();
  if (!channel || !target)
    co_return;
  const AttemptGuard guard(this);
  QJsonObject parameters;
  try {
    const QJsonObject data{{QStringLiteral("transportId"), target->id()}};
    const QJsonObject reply = replyObject(co_await channel->request(QStringLiteral("restartIce"), data));
    guard.check();
    const QJsonObject ice = replyObject(reply.value(QLatin1StringView("iceParameters")));
    const QJsonValue iceLite = ice.value(QLatin1StringView("iceLite"));
    if (!iceLite.isBool())
      throw unexpectedSignalingReply();
    parameters = {{QStringLiteral("usernameFragment"), replyString(ice, QLatin1StringView("usernameFragment"))},
                  {QStringLiteral("password"), replyString(ice, QLatin1StringView("password"))},
                  {QStringLiteral("iceLite"), iceLite}};
  } catch (const std::exception& e) {
    // Without new credentials the transport carries no media any more, whatever the channel says: the whole
    // connection is made again, as for a dropped channel.
    if (!guard.current() || channel != signaling_)
      co_return;
    qCInfo(lcCore) << "no new ICE credentials; reconnecting:" << e.what();
    _onClose(channel.get(), std::nullopt, std::nullopt);
    co_return;
  }
  // A transport that refuses the restart (one that rejected the server's certificate) stays as it is: a new
  // connection would meet the same server.
  co_await target->restartIce(parameters);
}

void Meeting::_onClose(const Signaling* channel, std::optional<int> code, std::optional<QString> reason) {
  if (leaving_ || status_ == Status::Ended)
    return;
  // A channel this meeting already let go of has nothing more to say.
  if (channel != signaling_.get())
    return;
  if (reason == QLatin1StringView("removed by host")) {
    _finish(QStringLiteral("The host removed you from the meeting"));
  } else if (reason == QLatin1StringView("replaced by a new connection")) {
    _finish(QStringLiteral("You joined from another device"));
  } else if (code == 4001) {
    _finish(QStringLiteral("The meeting has ended"));
  } else if (reconnectLoop_) {
    // The running loop owns recovery: ending the attempt under way makes the loop count it as failed and go on
    // with its schedule, so two loops never make attempts side by side.
    _teardown();
    if (status_ != Status::Reconnecting) {
      status_ = Status::Reconnecting;
      people_.clear();
      _changed();
    }
  } else {
    runDetached(_reconnect(), "reconnection");
  }
}

QCoro::Task<> Meeting::_reconnect() {
  const QPointer<Meeting> self(this);
  reconnectLoop_ = true;
  _teardown();
  status_ = Status::Reconnecting;
  people_.clear();
  _changed();
  const int attempts = static_cast<int>(timings_.reconnectPauses.size());
  while (!leaving_ && status_ != Status::Ended && reconnectAttempts_ < attempts) {
    const int n = reconnectAttempts_++;
    co_await QCoro::sleepFor(timings_.reconnectPauses[n]);
    if (!self)
      co_return;
    if (leaving_ || status_ == Status::Ended)
      break;
    bool connected = true;
    try {
      co_await _connect();
    } catch (const std::exception& e) {
      qCDebug(lcCore) << "reconnection attempt failed:" << e.what();
      connected = false;
    }
    if (!self)
      co_return;
    if (leaving_ || status_ == Status::Ended)
      break;
    if (connected) {
      reconnectLoop_ = false;
      _flash(QStringLiteral("Reconnected"));
      co_return;
    }
    _teardown();
    // An attempt that failed after its join reply left the status at joined; there is no connection to show.
    if (status_ != Status::Reconnecting) {
      status_ = Status::Reconnecting;
      people_.clear();
      _changed();
    }
  }
  reconnectLoop_ = false;
  if (!leaving_ && status_ != Status::Ended)
    _finish(QStringLiteral("Lost connection to the meeting"));
}

void Meeting::_teardown() {
  ++attempt_;
  if (signaling_)
    std::exchange(signaling_, nullptr)->close();
  for (const std::shared_ptr<sfu::Transport>& transport :
       {std::shared_ptr<sfu::Transport>(sendTransport_), std::shared_ptr<sfu::Transport>(recvTransport_)}) {
    if (!transport)
      continue;
    try {
      transport->close();
    } catch (const std::exception& e) {
      qCDebug(lcCore) << "closing a transport failed:" << e.what();
    }
  }
  sendTransport_.reset();
  recvTransport_.reset();
  device_.reset();
  producers_.clear();
  consumers_.clear();
  _resetLinks();
  // What closed here will never deliver the producers and consumers still awaited. Their waiters fail on the next turn
  // of the event loop rather than at their time limit (or never, should the program end first), and not inside this
  // call: they resume into code that may tear down again.
  QTimer::singleShot(
      0, [producers = std::exchange(pendingProducers_, {}), consumers = std::exchange(pendingConsumers_, {})] {
        for (const auto& [source, pending] : producers)
          pending->fail(AttemptAbandoned());
        for (const auto& [id, pending] : consumers)
          pending->fail(AttemptAbandoned());
      });
}

void Meeting::_finish(const QString& reason) {
  _teardown();
  if (localStream_)
    localStream_->stopAll();
  if (screenStream_)
    screenStream_->stopAll();
  status_ = Status::Ended;
  endReason_ = reason;
  people_.clear();
  _changed();
}

}  // namespace zelvaro
