#include "signaling.h"

#include <QPointer>

#include "logging.h"
#include "ordered_json.h"
#include "signaling_frame.h"

namespace zelvaro {

namespace {

const QString disconnected = QStringLiteral("disconnected");

// Codes that say no close frame carried a status: the peer sent none, or the connection dropped.
std::optional<int> sentCode(QWebSocketProtocol::CloseCode code) {
  if (code == QWebSocketProtocol::CloseCodeMissingStatusCode ||
      code == QWebSocketProtocol::CloseCodeAbnormalDisconnection)
    return std::nullopt;
  return static_cast<int>(code);
}

}  // namespace

Signaling::Signaling(const Timings& timings)
    : requestLimit(timings.signalingRequest),
      pingInterval(timings.signalingPing),
      silenceLimit(timings.signalingSilence) {
  liveness.callOnTimeout(this, &Signaling::_probe);
}

Signaling::~Signaling() {
  QObject::disconnect(&channel, nullptr, this, nullptr);
  channel.abort();
}

QCoro::Task<std::shared_ptr<Signaling>> Signaling::open(QUrl url, Timings timings) {
  std::shared_ptr<Signaling> signaling(new Signaling(timings), [](Signaling* s) { s->deleteLater(); });
  QWebSocket* channel = &signaling->channel;
  // The server's own frames are far smaller; without a limit Qt would take up to 2 GB, copy it and parse it. A
  // larger message is a protocol error: Qt closes the channel (code 1009) and reconnection follows.
  channel->setMaxAllowedIncomingFrameSize(quint64(timings.signalingMessageBytes));
  channel->setMaxAllowedIncomingMessageSize(quint64(timings.signalingMessageBytes));
  // Listen before the handshake completes: a frame sent right after it must not be lost.
  connect(channel, &QWebSocket::textMessageReceived, signaling.get(), &Signaling::_onMessage);
  const auto ready = OneShot<bool>::create();
  const auto settle = [ready](bool value) { return [ready, value] { ready->fulfil(value); }; };
  const QMetaObject::Connection handshake[] = {
      connect(channel, &QWebSocket::connected, signaling.get(), settle(true)),
      connect(channel, &QWebSocket::disconnected, signaling.get(), settle(false)),
      connect(channel, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), signaling.get(), settle(false))};
  channel->open(url);
  const std::optional<bool> opened = co_await OneShot<bool>::wait(ready, timings.socketReady);
  for (const QMetaObject::Connection& connection : handshake)
    QObject::disconnect(connection);
  if (!opened.value_or(false)) {
    qCInfo(lcSignaling) << "cannot open the channel:" << channel->errorString();
    QObject::disconnect(channel, nullptr, signaling.get(), nullptr);
    channel->abort();
    throw SignalingError(QStringLiteral("Couldn't reach the meeting server."));
  }
  // Only a close frame from the server moves the socket to the closing state before it disconnects; a dropped
  // connection carries no code or reason, whatever QWebSocket reports for it.
  connect(channel, &QWebSocket::stateChanged, signaling.get(), [raw = signaling.get()](QAbstractSocket::SocketState s) {
    if (s == QAbstractSocket::ClosingState)
      raw->closeFrameReceived = true;
  });
  connect(channel, &QWebSocket::disconnected, signaling.get(), &Signaling::_onDone);
  connect(channel, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), signaling.get(), &Signaling::_onDone);
  connect(channel, &QWebSocket::pong, signaling.get(), [raw = signaling.get()] { raw->unanswered.invalidate(); });
  signaling->sinceProbe.start();
  signaling->liveness.start(signaling->pingInterval);
  co_return signaling;
}

QCoro::Task<QJsonValue> Signaling::request(QString method, QJsonValue data) {
  return _request(std::move(method), encodeJsonValue(data));
}

QCoro::Task<QJsonValue> Signaling::request(QString method, OrderedMembers data) {
  return _request(std::move(method), encodeOrderedObject(data));
}

// `data` is the payload's JSON text, so its members keep the order they were encoded in.
QCoro::Task<QJsonValue> Signaling::_request(QString method, QByteArray data) {
  if (closed_)
    throw SignalingError(disconnected);
  const int id = nextId++;
  const ReplySlot::Ptr slot = ReplySlot::create();
  pending.emplace(id, slot);
  const QByteArray head = encodeOrderedObject({{QStringLiteral("id"), id}, {QStringLiteral("method"), method}});
  channel.sendTextMessage(QString::fromUtf8(head.chopped(1) + ",\"data\":" + data + '}'));
  // The channel may be gone by the time the limit passes; only the reply slot is ours.
  QPointer<Signaling> self(this);
  std::optional<QJsonValue> result = co_await ReplySlot::wait(slot, requestLimit);
  if (!result) {
    if (self)
      self->pending.erase(id);
    throw SignalingError(method + QStringLiteral(" timed out"));
  }
  co_return *result;
}

void Signaling::close() {
  closed_ = true;
  liveness.stop();
  QObject::disconnect(&channel, nullptr, this, nullptr);
  channel.close();
}

void Signaling::_onMessage(const QString& text) {
  unanswered.invalidate();
  const std::optional<SignalingFrame> frame = readSignalingFrame(text);
  if (!frame)
    return;
  if (frame->kind == SignalingFrame::Kind::Notification) {
    onNotification(frame->method, frame->data);
    return;
  }
  const auto entry = pending.find(frame->id);
  if (entry == pending.end())
    return;
  const ReplySlot::Ptr slot = entry->second;
  pending.erase(entry);
  if (frame->ok)
    slot->fulfil(frame->data);
  else
    slot->fail(SignalingRefusal(frame->error));
}

void Signaling::_onDone() {
  if (closed_)
    return;
  closed_ = true;
  liveness.stop();
  std::optional<int> code;
  std::optional<QString> reason;
  if (channel.closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
    qCWarning(lcSignaling) << "the meeting server sent a message over the size limit; the channel closes";
  if (closeFrameReceived) {
    code = sentCode(channel.closeCode());
    if (!channel.closeReason().isEmpty())
      reason = channel.closeReason();
  }
  // The close is told first: a waiting caller that resumes on the failure then finds the meeting already ended or
  // recovering, instead of deciding on its own that the connection is merely lost.
  const std::map<int, ReplySlot::Ptr> waiting = std::exchange(pending, {});
  onClose(code, reason);
  for (const auto& [id, slot] : waiting)
    slot->fail(SignalingError(disconnected));
}

void Signaling::_probe() {
  // A tick long overdue means this process was not running (a busy or suspended machine): the wait is ours, so the
  // server gets a fresh period to answer.
  const bool onTime = sinceProbe.restart() < 2 * pingInterval.count();
  if (!onTime && unanswered.isValid())
    unanswered.start();
  // Counted from the ping, not from the last answer: after a short outage TCP delivers the ping late (its resends back
  // off), and the answer still comes well within the limit.
  if (!unanswered.isValid() || unanswered.elapsed() < silenceLimit.count()) {
    if (!unanswered.isValid())
      unanswered.start();
    channel.ping();
    return;
  }
  // A NAT that forgot the mapping or a server that lost power sends nothing, not even a reset: TCP would take
  // minutes to notice.
  qCInfo(lcSignaling) << "the meeting server answered nothing for" << silenceLimit.count()
                      << "ms; taking the channel as dropped";
  closeFrameReceived = false;
  QObject::disconnect(&channel, nullptr, this, nullptr);
  channel.abort();
  _onDone();
}

}  // namespace zelvaro
