// In-room actions: own media and hand, reactions, chat, host actions, ending and leaving, and the timed banner.
// Each changes the model and announces it before anything is sent, so the screens never wait for the server.
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "logging.h"
#include "meeting.h"
#include "reply_fields.h"

namespace zelvaro {

namespace {

QJsonObject producerData(const QString& producerId) {
  return {{QStringLiteral("producerId"), producerId}};
}

QJsonObject singleMember(const QString& key, const QJsonValue& value) {
  return {{key, value}};
}

}  // namespace

QCoro::Task<> Meeting::toggleMic() {
  return _toggle(QStringLiteral("mic"), &micOn_, QStringLiteral("No microphone found"));
}

QCoro::Task<> Meeting::toggleCam() {
  return _toggle(QStringLiteral("cam"), &camOn_, QStringLiteral("No camera found"));
}

QCoro::Task<> Meeting::_toggle(QString source, bool* flag, QString missingText) {
  if (!producers_.contains(source)) {
    _flash(missingText);
    co_return;
  }
  *flag = !*flag;
  _changed();
  co_await _setProducerPaused(source, !*flag);
}

QCoro::Task<> Meeting::_pause(QString source) {
  return _setProducerPaused(std::move(source), true);
}

QCoro::Task<> Meeting::_resume(QString source) {
  return _setProducerPaused(std::move(source), false);
}

QCoro::Task<> Meeting::_setProducerPaused(QString source, bool paused) {
  const auto entry = producers_.find(source);
  if (entry == producers_.end())
    co_return;
  const sfu::ProducerPtr producer = entry->second;
  // The track is only disabled: the capture stays open for a quick resume.
  if (paused)
    producer->pause();
  else
    producer->resume();
  const QString method = paused ? QStringLiteral("pauseProducer") : QStringLiteral("resumeProducer");
  co_await _tell(signaling_, method, producerData(producer->id()));
}

QCoro::Task<> Meeting::_tell(std::shared_ptr<Signaling> channel, QString method, QJsonValue data) {
  // Without a channel the request counts as done; a reconnection brings the server up to date through publishing.
  if (!channel)
    co_return;
  try {
    co_await channel->request(method, data);
  } catch (const std::exception& e) {
    qCDebug(lcCore) << method << "failed:" << e.what();
  }
}

QCoro::Task<> Meeting::toggleHand() {
  handRaised_ = !handRaised_;
  _changed();
  co_await _tell(signaling_, QStringLiteral("setHand"), singleMember(QStringLiteral("raised"), handRaised_));
}

QCoro::Task<> Meeting::react(QString emoji) {
  if (!_shownReaction(emoji))
    co_return;
  _addReaction(QStringLiteral("You"), emoji);
  co_await _tell(signaling_, QStringLiteral("reaction"), singleMember(QStringLiteral("emoji"), emoji));
}

void Meeting::_addReaction(const QString& name, const QString& emoji) {
  const int id = ++reactionSeq_;
  reactions_.append(Reaction{id, name, emoji});
  reactionEnds_.push_back(std::chrono::steady_clock::now() + timings_.reactionLifetime);
  // A flood of reactions pushes the oldest out early instead of piling up on screen.
  while (reactions_.size() > timings_.reactionsKept) {
    reactions_.removeFirst();
    reactionEnds_.pop_front();
  }
  _changed();
  if (!reactionExpiry_.isActive())
    _expireReactions();
}

bool Meeting::_shownReaction(const QString& emoji) {
  if (isKnownReaction(emoji))
    return true;
  // Once: a participant sending one after another would otherwise fill the log.
  if (!unknownReactionLogged_) {
    unknownReactionLogged_ = true;
    qCInfo(lcCore) << "a reaction outside the known set ignored; any later ones are ignored unlogged";
  }
  return false;
}

void Meeting::_expireReactions() {
  // Every reaction lives equally long, so the list is in order of their ends: one timer, set for the first end, does.
  // It may fire for a reaction that was pushed out meanwhile, or a little early: then it is only set again.
  const auto now = std::chrono::steady_clock::now();
  bool removed = false;
  while (!reactionEnds_.empty() && reactionEnds_.front() <= now) {
    reactions_.removeFirst();
    reactionEnds_.pop_front();
    removed = true;
  }
  if (!reactionEnds_.empty())
    reactionExpiry_.start(std::chrono::ceil<milliseconds>(reactionEnds_.front() - now));
  if (removed)
    _changed();
}

void Meeting::_addMessage(const ChatMessage& message, bool own) {
  messages_.append(message);
  ++messagesAdded_;
  if (!own && !chatOpen_)
    ++unread_;
  if (!own)
    Q_EMIT messageReceived(message);
  if (messages_.size() <= timings_.chatKept)
    return;
  messages_.remove(0, messages_.size() - timings_.chatKept);
  // The unread messages are the newest of the others': as many of them as are kept stay unread.
  const auto others = std::count_if(messages_.cbegin(), messages_.cend(),
                                    [this](const ChatMessage& kept) { return kept.peerId != myId_; });
  unread_ = std::min(unread_, int(others));
}

void Meeting::_flash(const QString& text) {
  flash_ = text;
  _changed();
  QTimer::singleShot(timings_.flash, this, [this, text] {
    if (flash_ != text)
      return;
    flash_.reset();
    _changed();
  });
}

QCoro::Task<> Meeting::sendChat(QString text) {
  const QString trimmed = text.trimmed();
  const std::shared_ptr<Signaling> channel = signaling_;
  if (trimmed.isEmpty() || !channel)
    co_return;
  const QPointer<Meeting> self(this);
  std::optional<QString> failure;
  try {
    const QJsonValue reply =
        co_await channel->request(QStringLiteral("chat"), singleMember(QStringLiteral("text"), trimmed));
    const std::optional<ChatMessage> message = ChatMessage::fromJson(replyObject(reply));
    if (!message)
      throw unexpectedSignalingReply();
    if (self) {
      _addMessage(*message, true);
      _changed();
    }
  } catch (const SignalingError& e) {
    failure = e.toString();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!failure || !self)
    co_return;
  // The server refuses messages that come too fast with a text that says so.
  _flash(failure->contains(QLatin1StringView("slow down")) ? QStringLiteral("You're sending messages too fast")
                                                           : QStringLiteral("Message not sent"));
}

QCoro::Task<> Meeting::muteOther(QString peerId) {
  return _hostAction(QStringLiteral("hostMute"), std::move(peerId));
}

QCoro::Task<> Meeting::removeOther(QString peerId) {
  return _hostAction(QStringLiteral("hostRemove"), std::move(peerId));
}

QCoro::Task<> Meeting::_hostAction(QString method, QString peerId) {
  const std::shared_ptr<Signaling> channel = signaling_;
  if (!channel)
    co_return;
  const QPointer<Meeting> self(this);
  std::optional<QString> failure;
  try {
    co_await channel->request(method, singleMember(QStringLiteral("peerId"), peerId));
  } catch (const SignalingError& e) {
    failure = e.toString();
  }
  // Success shows nothing: its effects arrive as notifications.
  if (failure && self)
    _flash(*failure);
}

QCoro::Task<> Meeting::endForAll() {
  const QPointer<Meeting> self(this);
  co_await _tell(signaling_, QStringLiteral("endMeeting"), QJsonValue::Null);
  // Also after the server closed the channel first: the user's own ending is the reason shown.
  if (self)
    _finish(QStringLiteral("You ended the meeting"));
}

void Meeting::leave() {
  if (leaving_)
    return;
  leaving_ = true;
  if (status_ != Status::Ended)
    _finish(QStringLiteral("You left the meeting"));
}

}  // namespace zelvaro
