// Server notifications: what the media server reports about the meeting, applied to the model.
#include "detached.h"
#include "json_fields.h"
#include "logging.h"
#include "meeting.h"

namespace zelvaro {

namespace {

// A payload without what its handling reads: the handling stops at that step and announces nothing.
class MalformedPayload : public std::exception {
 public:
  const char* what() const noexcept override { return "malformed notification payload"; }
};

// Turns a missing value into MalformedPayload, which the catch in _onNotification turns into
// abandoning the notification.
template <typename T>
T required(std::optional<T> value) {
  if (!value)
    throw MalformedPayload();
  return *value;
}

QString text(const QJsonObject& data, const char* key) {
  return required(stringMember(data, QLatin1StringView(key)));
}

bool flag(const QJsonObject& data, const char* key) {
  return required(boolMember(data, QLatin1StringView(key)));
}

// A payload that is not a JSON object is malformed, so every branch that calls this fails at its
// first read.
QJsonObject payload(const QJsonValue& data) {
  if (!data.isObject())
    throw MalformedPayload();
  return data.toObject();
}

// How a notification names a participant the model does not hold.
QString nameOrSomeone(const Person* person) {
  return person ? person->name : QStringLiteral("Someone");
}

}  // namespace

// Each notification is matched by its method name, and unknown names fall through to the change
// signal. Any exception a branch throws is logged and ends the handling before _changed, so a
// model edit made before the throw stays but is not announced.
void Meeting::_onNotification(const QString& method, const QJsonValue& value) {
  try {
    if (method == QLatin1StringView("peerJoined")) {
      const QJsonObject data = payload(value);
      // A repeated peerJoined for a held id adds no second entry and emits no personJoined, but it
      // still flashes the join.
      const bool known = _person(text(data, "id"));
      if (!known)
        people_.append(_newPerson(data));
      _flash(text(data, "name") + QStringLiteral(" joined"));
      if (!known)
        Q_EMIT personJoined();
    } else if (method == QLatin1StringView("peerLeft")) {
      const QString peerId = text(payload(value), "peerId");
      const Person* found = _person(peerId);
      // The name is copied now because removeIf below destroys the Person that found points to.
      const std::optional<QString> name = found ? std::optional(found->name) : std::nullopt;
      // Closed here too, though nothing is sent: their later consumerClosed finds no entry, and an unclosed
      // consumer would keep its received track running until the connection ends.
      std::erase_if(consumers_, [&](const auto& entry) {
        if (entry.second.peerId != peerId)
          return false;
        entry.second.consumer->close();
        return true;
      });
      people_.removeIf([&](const Person& person) { return person.id == peerId; });
      // The peer's video demand goes with them.
      videoDemands_.erase(peerId);
      // A peerLeft for someone the model does not hold still closes their consumers, but it
      // flashes nothing and emits no personLeft.
      if (name) {
        _flash(*name + QStringLiteral(" left"));
        Q_EMIT personLeft();
      }
    } else if (method == QLatin1StringView("newProducer")) {
      const QJsonObject data = payload(value);
      const QString peerId = text(data, "peerId");
      Person* person = _person(peerId);
      const QJsonValue sourceValue = data.value(QLatin1StringView("source"));
      // An absent or null source means "cam", and any other non-string type is malformed. For
      // example, {"source": 3} throws.
      if (!sourceValue.isUndefined() && !sourceValue.isNull() && !sourceValue.isString())
        throw MalformedPayload();
      const QString source = sourceValue.isString() ? sourceValue.toString() : QStringLiteral("cam");
      // This compares the raw value, so a producer with no source member starts a "cam" consume
      // but leaves camOff as it was.
      if (person && sourceValue == QJsonValue(QStringLiteral("mic")))
        person->micMuted = false;
      if (person && sourceValue == QJsonValue(QStringLiteral("cam")))
        person->camOff = false;
      runDetached(_consume(text(data, "producerId"), peerId, source), "consume");
    } else if (method == QLatin1StringView("consumerClosed")) {
      // Extracting removes the entry before it is closed. An unknown id gives an empty node and
      // changes nothing.
      const auto entry = consumers_.extract(text(payload(value), "consumerId"));
      if (!entry.empty()) {
        const ConsumerEntry& closed = entry.mapped();
        closed.consumer->close();
        if (Person* person = _person(closed.peerId)) {
          if (closed.source == QLatin1StringView("cam")) {
            person->camStream.reset();
            person->camOff = true;
          } else if (closed.source == QLatin1StringView("screen")) {
            person->screenStream.reset();
          } else {
            person->micMuted = true;
          }
        }
      }
    } else if (method == QLatin1StringView("consumerPaused")) {
      const QJsonObject data = payload(value);
      const auto entry = consumers_.find(text(data, "consumerId"));
      // For an unknown consumer or person, the "paused" member is never read, so its absence does
      // not abandon the notification.
      Person* person = entry == consumers_.end() ? nullptr : _person(entry->second.peerId);
      if (person && entry->second.source == QLatin1StringView("mic"))
        person->micMuted = flag(data, "paused");
      else if (person && entry->second.source == QLatin1StringView("cam"))
        person->camOff = flag(data, "paused");
    } else if (method == QLatin1StringView("activeSpeaker")) {
      const QJsonValue peerId = payload(value).value(QLatin1StringView("peerId"));
      if (!peerId.isNull() && !peerId.isString())
        throw MalformedPayload();
      // A null peerId clears the speaker. A missing member is undefined, neither null nor string,
      // so it throws.
      activeSpeakerId_ = peerId.isString() ? std::optional(peerId.toString()) : std::nullopt;
    } else if (method == QLatin1StringView("chat")) {
      const QJsonObject data = payload(value);
      // The own message comes from the reply to the own request instead.
      if (text(data, "peerId") != myId_)
        _addMessage(required(ChatMessage::fromJson(data)), false);
    } else if (method == QLatin1StringView("hand")) {
      const QJsonObject data = payload(value);
      Person* person = _person(text(data, "peerId"));
      const bool raised = flag(data, "raised");
      if (person)
        person->handRaised = raised;
      // Lowering a hand updates the person but flashes nothing.
      if (raised)
        _flash(nameOrSomeone(person) + QStringLiteral(" raised a hand"));
    } else if (method == QLatin1StringView("reaction")) {
      const QJsonObject data = payload(value);
      const Person* person = _person(text(data, "peerId"));
      const QString emoji = text(data, "emoji");
      // Anything else would be a participant's text of their choosing, floating over everyone's meeting.
      if (!_shownReaction(emoji))
        return;
      _addReaction(nameOrSomeone(person), emoji);
    } else if (method == QLatin1StringView("mutedByHost")) {
      // Paused here only: the host's action already paused it on the server.
      if (const auto mic = producers_.find(QStringLiteral("mic")); mic != producers_.end())
        mic->second->pause();
      // This is cleared even when there is no mic producer to pause.
      micOn_ = false;
      _flash(text(payload(value), "by") + QStringLiteral(" muted you"));
    } else if (method == QLatin1StringView("meetingEnded")) {
      _finish(text(payload(value), "by") + QStringLiteral(" ended the meeting"));
    }
  } catch (const std::exception& e) {
    // Logged at debug level only: a malformed notification is dropped without telling the user.
    qCDebug(lcCore) << "notification" << method << "abandoned:" << e.what();
    return;
  }
  _changed();
}

}  // namespace zelvaro
