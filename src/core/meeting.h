#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "api_types.h"
#include "chat_message.h"
#include "link_smoothing.h"
#include "media.h"
#include "one_shot.h"
#include "person.h"
#include "reaction.h"
#include "request_window.h"
#include "sfu.h"
#include "signaling.h"
#include "timings.h"
#include "video_layers.h"

namespace zelvaro {

// The model of one visit to a meeting: what the room shows and every connection it holds. Each completed change is
// announced once through changed(), never after dispose(); the links' quality, measured on a timer, has signals of its
// own, so that a new rating touches one tile and not the whole room.
class Meeting : public QObject {
  Q_OBJECT
  // One change signal for every field; texts that may be absent read as empty here.
  Q_PROPERTY(Status status READ status NOTIFY changed)
  Q_PROPERTY(QString endReason READ endReasonText NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString myId READ myId NOTIFY changed)
  Q_PROPERTY(QString myName READ myName NOTIFY changed)
  Q_PROPERTY(QString role READ role NOTIFY changed)
  Q_PROPERTY(bool isHost READ isHost NOTIFY changed)
  Q_PROPERTY(QList<Person> people READ people NOTIFY changed)
  Q_PROPERTY(QString activeSpeakerId READ activeSpeakerIdText NOTIFY changed)
  Q_PROPERTY(bool micOn READ micOn NOTIFY changed)
  Q_PROPERTY(bool camOn READ camOn NOTIFY changed)
  Q_PROPERTY(bool sharing READ sharing NOTIFY changed)
  Q_PROPERTY(bool handRaised READ handRaised NOTIFY changed)
  Q_PROPERTY(QList<ChatMessage> messages READ messages NOTIFY changed)
  Q_PROPERTY(int unread READ unread NOTIFY changed)
  Q_PROPERTY(QList<Reaction> reactions READ reactions NOTIFY changed)
  Q_PROPERTY(QString flash READ flashText NOTIFY changed)
  Q_PROPERTY(bool chatOpen READ chatOpen WRITE setChatOpen NOTIFY changed)

 public:
  enum class Status { Connecting, Joined, Reconnecting, Ended };
  Q_ENUM(Status)

  using PassFetcher = std::function<QCoro::Task<JoinPass>()>;

  // Owns `localStream` from now on. The flags hold only when the stream has a track of their kind. Sends nothing.
  Meeting(PassFetcher fetchPass, media::StreamPtr localStream, bool micOn, bool camOn, std::shared_ptr<sfu::Client> sfu,
          Timings timings = {}, QObject* parent = nullptr);
  // The same with the media engine's capture, through which screen sharing opens a display.
  Meeting(PassFetcher fetchPass, media::StreamPtr localStream, bool micOn, bool camOn, std::shared_ptr<sfu::Client> sfu,
          std::shared_ptr<media::CaptureSource> capture, Timings timings = {}, QObject* parent = nullptr);
  ~Meeting() override;

  // Connects, joins and publishes; fails with the first failure's message.
  QCoro::Task<> start();
  // Own microphone and camera on or off: the producer's track is disabled or enabled, never stopped.
  QCoro::Task<> toggleMic();
  QCoro::Task<> toggleCam();
  QCoro::Task<> toggleHand();
  QCoro::Task<> react(QString emoji);
  // Sends trimmed text; the own message is added from the server's reply only.
  QCoro::Task<> sendChat(QString text);
  // Host actions; a failure is shown as the banner.
  QCoro::Task<> muteOther(QString peerId);
  QCoro::Task<> removeOther(QString peerId);
  // Tells the server, then ends the meeting whatever it answered.
  QCoro::Task<> endForAll();
  // Ends the meeting for this user; nothing is sent, the closed channel tells the server.
  void leave();
  // Makes `stream` the own capture, as after choosing another camera or microphone: a track that differs from the one
  // sent goes under the running producer in its place (nobody sees the user leave), or is published paused when none
  // runs yet; a kind `stream` lacks turns off. Replaced tracks stop; a reconnection publishes `stream`.
  QCoro::Task<> useLocalStream(media::StreamPtr stream);
  // Captures the source and publishes it; fails with the engine's failure or a producer time-out.
  QCoro::Task<> startScreenShare(media::DesktopSource source);
  QCoro::Task<> stopScreenShare();
  // How the room shows a participant's camera. Nothing of it is decoded while it is off screen; the media server is
  // asked, a moment after the last change, for the least layers that fill the tile, when it has that addition to the
  // contract (setConsumerPreferredLayers): a server that refuses it is asked no more, and sends every layer as before.
  void setVideoDemand(const QString& peerId, VideoDemand demand);
  // Leaves and releases every listener; later timers change fields but announce nothing.
  void dispose();

  Status status() const { return status_; }
  std::optional<QString> endReason() const { return endReason_; }
  QString title() const { return title_; }
  QString myId() const { return myId_; }
  QString myName() const { return myName_; }
  QString role() const { return role_; }
  bool isHost() const { return role_ == QLatin1StringView("host"); }
  QList<Person> people() const { return people_; }
  std::optional<QString> activeSpeakerId() const { return activeSpeakerId_; }
  bool micOn() const { return micOn_; }
  bool camOn() const { return camOn_; }
  bool sharing() const { return sharing_; }
  bool handRaised() const { return handRaised_; }
  media::StreamPtr localStream() const { return localStream_; }
  media::StreamPtr screenStream() const { return screenStream_; }
  // The newest chat messages, at most Timings::chatKept.
  QList<ChatMessage> messages() const { return messages_; }
  // How many chat messages were ever added: a view that saw the count before knows how many of messages() are new.
  int messagesAdded() const { return messagesAdded_; }
  int unread() const { return unread_; }
  QList<Reaction> reactions() const { return reactions_; }
  std::optional<QString> flash() const { return flash_; }
  bool chatOpen() const { return chatOpen_; }
  void setChatOpen(bool open);
  // The steadied quality of the own uplink, and of what arrives from a participant; Unknown until rated twice while
  // joined, and again after each reconnection.
  LinkQuality uplinkQuality() const { return uplink_.shown(); }
  LinkQuality linkQuality(const QString& peerId) const;

 Q_SIGNALS:
  void changed();
  // A participant's linkQuality changed; nothing else did.
  void linkQualityChanged(const QString& peerId);
  // The uplinkQuality changed; nothing else did.
  void uplinkQualityChanged();
  // Someone came into or left the meeting this user is in (the people there at the join arrive with it, unannounced).
  void personJoined();
  void personLeft();
  // A chat message from someone else was added.
  void messageReceived(const ChatMessage& message);

 private:
  friend struct MeetingInspector;  // tests read the connection's internals
  friend class AttemptGuard;

  struct ConsumerEntry {
    sfu::ConsumerPtr consumer;
    QString peerId;
    QString source;  // "mic", "cam" or "screen"
  };

  QString endReasonText() const { return endReason_.value_or(QString()); }
  QString activeSpeakerIdText() const { return activeSpeakerId_.value_or(QString()); }
  QString flashText() const { return flash_.value_or(QString()); }

  void _changed();
  Person* _person(const QString& peerId);
  void _flash(const QString& text);

  // Server notifications.
  void _onNotification(const QString& method, const QJsonValue& data);

  // In-room actions.
  QCoro::Task<> _toggle(QString source, bool* flag, QString missingText);
  QCoro::Task<> _pause(QString source);
  QCoro::Task<> _resume(QString source);
  QCoro::Task<> _setProducerPaused(QString source, bool paused);
  QCoro::Task<> _hostAction(QString method, QString peerId);
  // Sends a request that only tells the server of a local change; its failure is ignored.
  static QCoro::Task<> _tell(std::shared_ptr<Signaling> channel, QString method, QJsonValue data);
  void _addReaction(const QString& name, const QString& emoji);
  // Whether `emoji` is one of the known reactions; the first other one is logged, later ones only ignored.
  bool _shownReaction(const QString& emoji);
  // Removes the reactions whose lifetime is over and sets the timer for the next one; nothing when none is due.
  void _expireReactions();
  // Appends a message, letting the oldest beyond chatKept go; another's message while the chat is closed is unread,
  // and stops counting when it goes. Announces nothing.
  void _addMessage(const ChatMessage& message, bool own);

  // Joining and media set-up.
  QCoro::Task<> _connect();
  static Person _newPerson(const QJsonObject& peer);
  void _installTransportHandlers(std::shared_ptr<sfu::Transport> transport, std::shared_ptr<Signaling> channel);
  QCoro::Task<> _waitReady(std::shared_ptr<sfu::Transport> transport);
  QCoro::Task<> _publishLocal();
  // Produces the microphone ("mic") or camera ("cam") track, paused when its toggle is off.
  QCoro::Task<> _publishTrack(media::TrackPtr track, media::StreamPtr stream, QString source);
  QCoro::Task<sfu::ProducerPtr> _produce(media::TrackPtr track, media::StreamPtr stream, QString source,
                                         QJsonObject codecOptions, QJsonArray encodings);
  QCoro::Task<> _consume(QString producerId, QString peerId, QString source);
  // Produces the share's picture; false when a stop came first (the producer is then closed again).
  QCoro::Task<bool> _produceShare(media::StreamPtr stream, int stops);
  // A share that ran before the connection was lost, produced again on the new send transport; stopped with a
  // banner when that fails.
  QCoro::Task<> _restoreShare();
  // After a failed start: closes the connection and the capture without announcing anything.
  void _abandonStart();

  // Recovery and ending.
  QCoro::Task<> _restartIce(std::weak_ptr<sfu::Transport> transport);
  void _onClose(const Signaling* channel, std::optional<int> code, std::optional<QString> reason);
  QCoro::Task<> _reconnect();
  void _teardown();
  void _finish(const QString& reason);

  // Received layers.
  void _applyDemands();
  QCoro::Task<> _askLayers(std::shared_ptr<Signaling> channel, QString consumerId, LayerChoice choice);

  // Link quality.
  void _pollLinks();
  void _resetLinks();
  void _announceLinks(bool uplink, const QStringList& peerIds);

  PassFetcher fetchPass_;
  media::StreamPtr localStream_;
  Status status_ = Status::Connecting;
  std::optional<QString> endReason_;
  QString title_;
  QString myId_;
  QString myName_;
  QString role_ = participantRole();
  QList<Person> people_;
  std::optional<QString> activeSpeakerId_;
  bool micOn_ = false;
  bool camOn_ = false;
  bool sharing_ = false;
  bool handRaised_ = false;
  media::StreamPtr screenStream_;
  QList<ChatMessage> messages_;
  int messagesAdded_ = 0;
  int unread_ = 0;
  QList<Reaction> reactions_;
  std::deque<std::chrono::steady_clock::time_point> reactionEnds_;  // of reactions_, in the same order
  QTimer reactionExpiry_;  // one timer for all reactions, set for the oldest one's end
  std::optional<QString> flash_;
  std::shared_ptr<Signaling> signaling_;
  sfu::SendTransportPtr sendTransport_;
  sfu::RecvTransportPtr recvTransport_;
  std::map<QString, sfu::ProducerPtr> producers_;
  std::map<QString, OneShot<sfu::ProducerPtr>::Ptr> pendingProducers_;
  std::map<QString, ConsumerEntry> consumers_;
  std::map<QString, OneShot<sfu::ConsumerPtr>::Ptr> pendingConsumers_;
  RequestWindow::Ptr consumeWindow_;  // the current attempt's consumes under way on the server
  bool leaving_ = false;
  bool chatOpen_ = false;
  int reactionSeq_ = 0;
  bool unknownReactionLogged_ = false;
  int reconnectAttempts_ = 0;
  bool disposed_ = false;

  // Not part of the visible model: the machinery that keeps attempts apart.
  std::shared_ptr<sfu::Client> sfu_;
  std::shared_ptr<media::CaptureSource> capture_;
  std::shared_ptr<sfu::Device> device_;  // the current attempt's device, kept while its transports live
  Timings timings_;
  int attempt_ = 0;             // grows with every attempt and every teardown; stale work compares against it
  bool reconnectLoop_ = false;  // a reconnection loop is running; a close then ends only the current attempt
  bool joinedOnce_ = false;     // a join reply was read at least once
  bool shareStarting_ = false;  // a share start is between its first step and its end
  int shareStops_ = 0;          // grows with every stop, so a start under way knows it was overtaken
  QTimer linkPoll_;             // runs while joined: measures and rates the links
  SmoothedLink uplink_;
  std::map<QString, SmoothedLink> peerLinks_;    // by peer id, for the participants present
  std::map<QString, VideoDemand> videoDemands_;  // by peer id: how the room shows their camera
  std::map<QString, LayerChoice> layersAsked_;   // by consumer id: what the server was asked for last
  QTimer layerDebounce_;                         // gathers a layout's changes into one request per consumer
  bool layersRefused_ = false;                   // the server has no setConsumerPreferredLayers
};

using MeetingStatus = Meeting::Status;

}  // namespace zelvaro
