/*
 * Turns a running Meeting into what the room screen shows: list models for the stage tiles,
 * people, chat and reactions, rebuilt on the Meeting's changed signal, plus the presenter, link
 * quality and a start error. User actions go to the Meeting as detached tasks and do nothing while
 * no Meeting is set. setMeeting wires the Meeting's signals and makes the display-awake and alert
 * helpers; start() then starts it, once. When the controller is destroyed, its Meeting is
 * disposed.
 */
#include "room_controller.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "api_types.h"
#include "detached.h"
#include "logging.h"
#include "screen_services.h"
#include "signaling_error.h"
#include "text_tools.h"

namespace zelvaro {

namespace {

// A process-wide choice of clock format; empty means the system locale decides.
std::optional<bool>& clockOverride() {
  static std::optional<bool> value;
  return value;
}

// Removes only the first "Exception: ", wherever it stands: "Error: Exception: full" becomes
// "Error: full".
QString withoutExceptionPrefix(QString text) {
  const QString prefix = QStringLiteral("Exception: ");
  const qsizetype at = text.indexOf(prefix);
  if (at >= 0)
    text.remove(at, prefix.size());
  return text;
}

// The first user-perceived character of a name, upper-cased, or "?" for an empty name.
QString initialOf(const QString& name) {
  return name.isEmpty() ? QStringLiteral("?") : TextTools::limited(name, 1).toUpper();
}

// One row of the people list; isHost is true only for the exact role string "host".
QVariantMap personRow(const Person& p) {
  return {{QStringLiteral("id"), p.id},
          {QStringLiteral("name"), p.name},
          {QStringLiteral("isHost"), p.role == QLatin1StringView("host")},
          {QStringLiteral("handRaised"), p.handRaised},
          {QStringLiteral("micMuted"), p.micMuted}};
}

QVariantMap chatRow(const ChatMessage& message, const QString& myId, bool twentyFourHour) {
  return {{QStringLiteral("caption"), RoomController::captionOf(message, myId, twentyFourHour)},
          {QStringLiteral("text"), message.text}};
}

}  // namespace

// The DeviceController reads and replaces the local capture through these two callbacks; with no
// Meeting set, a stream picked for it is stopped at once, so no device stays open.
RoomController::RoomController(QObject* parent)
    : QObject(parent),
      devices_(new DeviceController({[this] { return meeting_ ? meeting_->localStream() : nullptr; },
                                     [this](media::StreamPtr next) -> QCoro::Task<> {
                                       if (meeting_)
                                         co_await meeting_->useLocalStream(std::move(next));
                                       else
                                         next->stopAll();
                                     }},
                                    this)) {
  // Ending the program (say on a termination signal) is leaving: the channel closes and the capture stops.
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &RoomController::leave);
  // Activation of the application withdraws a shown message notification through RoomAlerts.
  if (qGuiApp)
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (alerts_ && state == Qt::ApplicationActive)
        alerts_->windowActivated();
    });
}

// Signals are cut before dispose, so nothing the Meeting emits while leaving reaches a controller
// already being destroyed.
RoomController::~RoomController() {
  if (!meeting_)
    return;
  QObject::disconnect(meeting_, nullptr, this, nullptr);
  // The screen closes: the Meeting leaves (when it has not ended) and calls nobody any more.
  meeting_->dispose();
}

// Switching Meetings first drops the old one's connections and helpers; destroying the old
// RoomAlerts and AwakeInMeeting withdraws their notification and releases their hold before new
// ones are made, and rebuild then refills every model.
void RoomController::setMeeting(Meeting* meeting) {
  if (meeting == meeting_)
    return;
  if (meeting_)
    QObject::disconnect(meeting_, nullptr, this, nullptr);
  meeting_ = meeting;
  chatAdded_ = 0;  // another Meeting's messages are all new
  alerts_.reset();
  awake_.reset();
  if (meeting_) {
    const ScreenServices& services = ScreenServices::current();
    // displayAwake and notifier are factories that may be unset; a null result leaves that helper
    // inert.
    awake_ = std::make_unique<AwakeInMeeting>(*meeting_, services.displayAwake ? services.displayAwake() : nullptr);
    alerts_ = std::make_unique<RoomAlerts>(
        *meeting_, RoomAlerts::Outputs{
                       .sounds = services.devices,
                       .notifier = services.notifier ? services.notifier() : nullptr,
                       .windowActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }});
    connect(alerts_.get(), &RoomAlerts::messageOpened, this, &RoomController::chatWanted);
    connect(meeting_, &Meeting::changed, this, &RoomController::rebuild);
    connect(meeting_, &Meeting::linkQualityChanged, this, &RoomController::showLinkQuality);
    connect(meeting_, &Meeting::uplinkQualityChanged, this, &RoomController::showUplinkQuality);
  }
  rebuild();
  Q_EMIT meetingChanged();
}

void RoomController::setCode(const QString& code) {
  if (code == code_)
    return;
  code_ = code;
  Q_EMIT meetingChanged();
}

void RoomController::setServer(const QString& server) {
  if (server == server_)
    return;
  server_ = server;
  Q_EMIT meetingChanged();
}

QString RoomController::presenterLabel() const {
  if (!presenter_)
    return QString();
  return presenter_->mine ? QStringLiteral("You are presenting") : presenter_->name + QStringLiteral(" is presenting");
}

// start() runs at most once per controller, even if setMeeting later sets another Meeting.
void RoomController::start() {
  if (started_ || !meeting_)
    return;
  started_ = true;
  runDetached(_start(meeting_), "start");
}

// The Meeting is held by QPointer, so the task can tell if it is destroyed while start() is
// awaited.
QCoro::Task<> RoomController::_start(QPointer<Meeting> meeting) {
  const QPointer<RoomController> self(this);
  QString failure;
  try {
    co_await meeting->start();
    // On success nothing is reported here; progress reaches the screen through the Meeting's
    // changed signal.
    co_return;
  } catch (...) {
    // joinFailureText rethrows the exception in flight, so it has to be called inside this catch
    // block.
    failure = joinFailureText();
  }
  // A failure after the user's own leaving, or after the screen closed, changes nothing.
  if (!self || !meeting || meeting->status() == Meeting::Status::Ended || !self->error_.isEmpty())
    co_return;
  // Reached only while no error is shown, so the first failure is the one kept.
  self->error_ = failure;
  Q_EMIT self->errorChanged();
}

// Calls a coroutine member of the Meeting through a member pointer, such as &Meeting::toggleMic,
// and hands its task to runDetached under the name `what`.
void RoomController::runOnMeeting(QCoro::Task<> (Meeting::*action)(), const char* what) {
  if (meeting_)
    runDetached((meeting_.data()->*action)(), what);
}

void RoomController::toggleMic() {
  runOnMeeting(&Meeting::toggleMic, "toggleMic");
}

void RoomController::toggleCam() {
  runOnMeeting(&Meeting::toggleCam, "toggleCam");
}

void RoomController::toggleHand() {
  runOnMeeting(&Meeting::toggleHand, "toggleHand");
}

void RoomController::endForAll() {
  runOnMeeting(&Meeting::endForAll, "endForAll");
}

void RoomController::react(const QString& emoji) {
  if (meeting_)
    runDetached(meeting_->react(emoji), "react");
}

void RoomController::sendChat(const QString& text) {
  if (meeting_)
    runDetached(meeting_->sendChat(text), "sendChat");
}

void RoomController::muteOther(const QString& peerId) {
  if (meeting_)
    runDetached(meeting_->muteOther(peerId), "muteOther");
}

void RoomController::removeOther(const QString& peerId) {
  if (meeting_)
    runDetached(meeting_->removeOther(peerId), "removeOther");
}

// Also connected to aboutToQuit; with no Meeting it does nothing.
void RoomController::leave() {
  if (meeting_)
    meeting_->leave();
}

// Share toggles: while sharing it stops, otherwise it lists desktop sources and the screen picks
// one through chooseSource.
void RoomController::share() {
  if (!meeting_)
    return;
  if (meeting_->sharing())
    return stopShare();
  runDetached(_listSources(), "desktop sources");
}

void RoomController::stopShare() {
  runOnMeeting(&Meeting::stopScreenShare, "stopScreenShare");
}

// The sources and their previews are stored before sourcesListed is emitted, so the index the
// screen hands to chooseSource points into the same list.
QCoro::Task<> RoomController::_listSources() {
  const QPointer<RoomController> self(this);
  const std::shared_ptr<media::CaptureSource> capture = ScreenServices::current().capture;
  if (!capture)
    co_return;
  std::vector<media::DesktopSource> sources = co_await capture->desktopSources();
  // The controller may be gone after the await; an empty list ends here, showing no picker and
  // keeping the earlier sources_.
  if (!self || sources.empty())
    co_return;
  // Screens first, then windows, each in the engine's order.
  std::stable_partition(sources.begin(), sources.end(), [](const media::DesktopSource& s) { return !s.isWindow; });
  QVariantList listed;
  for (const media::DesktopSource& source : sources)
    listed << QVariantMap{{QStringLiteral("name"), source.name.isEmpty() ? QStringLiteral("Screen") : source.name},
                          {QStringLiteral("isWindow"), source.isWindow}};
  self->sources_ = std::move(sources);
  self->previews_.show(capture, self->sources_);
  Q_EMIT self->sourcesListed(listed);
}

// index refers to sources_ as last listed; a negative or too large index is ignored.
void RoomController::chooseSource(int index) {
  if (!meeting_ || index < 0 || index >= int(sources_.size()))
    return;
  // A running share keeps its source (the Meeting starts no second one).
  if (!meeting_->sharing()) {
    // presenterChanged is emitted only when choosing this source flips presentingOwnScreen.
    const bool before = presentingOwnScreen();
    ownShareIsWindow_ = sources_[size_t(index)].isWindow;
    if (presentingOwnScreen() != before)
      Q_EMIT presenterChanged();
  }
  runDetached(meeting_->startScreenShare(sources_[size_t(index)]), "startScreenShare");
}

// The Meeting's chat counts as open only while the chat panel is chosen; any other name closes it.
void RoomController::openPanel(const QString& name) {
  if (panel_ != name) {
    panel_ = name;
    Q_EMIT panelChanged();
  }
  if (meeting_)
    meeting_->setChatOpen(name == QLatin1StringView("chat"));
}

void RoomController::showCamera(const QString& peerId, double deviceHeight, bool small, bool shown) {
  if (meeting_)
    meeting_->setVideoDemand(peerId, VideoDemand{deviceHeight, small, shown});
}

// Closing the drawer marks the chat closed even while panel_ stays "chat", so an incoming message
// sounds again.
void RoomController::drawerChanged(bool open) {
  if (meeting_)
    meeting_->setChatOpen(open && panel_ == QLatin1StringView("chat"));
}

QVariantList RoomController::reactionChoices() const {
  QVariantList choices;
  for (const ReactionChoice& choice : zelvaro::reactionChoices())
    choices << QVariantMap{{QStringLiteral("emoji"), choice.emoji}, {QStringLiteral("meaning"), choice.meaning}};
  return choices;
}

// Builds server_ + "/m/" + code_, so server S and code C give S/m/C, copies it to the clipboard
// and returns it.
QString RoomController::invite() const {
  const QString link = server_ + QStringLiteral("/m/") + code_;
  QGuiApplication::clipboard()->setText(link);
  return link;
}

StageGrid RoomController::grid(double width, double height, int count) const {
  return gridFor(width, height, count);
}

// Portrait areas get at most two columns; landscape gets 1, 2, 3 or 4 columns for 1, up to 4, up
// to 9 or more tiles. Example: 1200 by 800 with 5 tiles gives 3 columns and 2 rows; a count of 0
// is treated as 1.
StageGrid RoomController::gridFor(double width, double height, int count) {
  const int n = std::max(count, 1);
  StageGrid g;
  if (height > width)
    g.columns = n > 2 ? 2 : 1;
  else
    g.columns = n == 1 ? 1 : n <= 4 ? 2 : n <= 9 ? 3 : 4;
  g.rows = (n + g.columns - 1) / g.columns;
  // Each cell gets an equal share of what remains after a spacing on both sides of every column or
  // row: 3 columns in width 1200 with spacing s give (1200 − 4s) / 3.
  g.cellWidth = (width - (g.columns + 1) * StageGrid::spacing) / g.columns;
  g.cellHeight = (height - (g.rows + 1) * StageGrid::spacing) / g.rows;
  // Width over height, with the height floored at 1 so an empty or negative area cannot divide by
  // zero; a ratio below 0.6 becomes 0.6.
  double a = g.cellWidth / std::max(g.cellHeight, 1.0);
  a = a < 0.6 ? 0.6 : a;  // a ratio that is not a number stays so, and is caught next
  // A ratio that is infinite or not a number falls back to 16:9.
  if (!std::isfinite(a))
    a = 1.7777777777777777;
  g.ratio = a;
  return g;
}

// The own share wins; otherwise the first person in the list with a screen stream presents, and
// nobody when none has one.
std::optional<Presenter> RoomController::presenterOf(const media::StreamPtr& ownScreen, const QList<Person>& people) {
  if (ownScreen)
    return Presenter{QStringLiteral("You"), ownScreen, true};
  for (const Person& p : people)
    if (p.screenStream)
      return Presenter{p.name, p.screenStream};
  return std::nullopt;
}

// A short time format marks the day period with 'a' or 'A', as in "h:mm AP"; a format without one,
// such as "HH:mm", is 24-hour.
bool RoomController::uses24Hour(const QLocale& locale) {
  QString format = locale.timeFormat(QLocale::ShortFormat);
  format.remove(QRegularExpression(QStringLiteral("'[^']*'")));  // quoted literal text is no day period
  return !format.contains(QLatin1Char('a'), Qt::CaseInsensitive);
}

QString RoomController::timeOfDay(const QTime& time, bool twentyFourHour) {
  // English formatting is used everywhere, so the AM/PM marker reads the same in every locale;
  // only the 12- or 24-hour choice follows the user.
  static const QLocale english(QLocale::English, QLocale::UnitedStates);
  return english.toString(time, twentyFourHour ? QStringLiteral("HH:mm") : QStringLiteral("h:mm AP"));
}

// Example: a message from another person named X at 14:05 local time reads "X · 14:05" or "X ·
// 2:05 PM"; one whose peerId is myId reads "You · …".
QString RoomController::captionOf(const ChatMessage& message, const QString& myId, bool twentyFourHour) {
  const QString sender = message.peerId == myId ? QStringLiteral("You") : message.name;
  return sender + QStringLiteral(" · ") + timeOfDay(message.at.toLocalTime().time(), twentyFourHour);
}

// value_or evaluates uses24Hour even when an override is set; the override only decides which
// answer is returned.
bool RoomController::twentyFourHourClock() {
  // QLocale::system() itself: it follows the time setting (LC_TIME, the Windows short-time format).
  return clockOverride().value_or(uses24Hour(QLocale::system()));
}

// Passing std::nullopt returns to following the system locale.
void RoomController::overrideClock(std::optional<bool> twentyFourHour) {
  clockOverride() = twentyFourHour;
}

// Must run inside a catch handler: the bare throw rethrows the exception being handled and takes
// its message by type, the service's own errors first. Any other kind is logged and gets a generic
// sentence.
QString RoomController::joinFailureText() {
  try {
    throw;
  } catch (const ApiException& e) {
    // An ApiException's message is used as it is, with no prefix removed.
    return e.message;
  } catch (const SignalingError& e) {
    return withoutExceptionPrefix(e.toString());
  } catch (const UserError& e) {
    return withoutExceptionPrefix(e.message);
  } catch (const std::exception& e) {
    return withoutExceptionPrefix(QString::fromUtf8(e.what()));
  } catch (...) {
    qCWarning(lcCore) << "start failed without a reason";
  }
  return QStringLiteral("Something unexpected went wrong. Try again.");
}

// Unknown, like any value outside the enum, gives an empty string.
QString RoomController::qualityName(LinkQuality quality) {
  switch (quality) {
    case LinkQuality::Good:
      return QStringLiteral("good");
    case LinkQuality::Fair:
      return QStringLiteral("fair");
    case LinkQuality::Poor:
      return QStringLiteral("poor");
    case LinkQuality::Unknown:
      break;
  }
  return QString();
}

// Changes the quality cell of one peer's tile in place rather than rebuilding; a peer not on the
// stage is ignored. The signal comes only from the connected Meeting, so meeting_ is set here.
void RoomController::showLinkQuality(const QString& peerId) {
  const QList<QVariantMap>& tiles = stage_.rows();
  // The own tile (first) shows the uplink instead.
  for (int i = 1; i < tiles.size(); ++i)
    if (tiles[i].value(QStringLiteral("id")).toString() == peerId)
      stage_.setValue(i, QStringLiteral("quality"), qualityName(meeting_->linkQuality(peerId)));
}

// With no Meeting the own tile shows no quality and the warning clears; only Poor counts as
// unstable.
void RoomController::showUplinkQuality() {
  const LinkQuality uplink = meeting_ ? meeting_->uplinkQuality() : LinkQuality::Unknown;
  stage_.setValue(0, QStringLiteral("quality"), qualityName(uplink));
  const bool unstable = uplink == LinkQuality::Poor;
  if (unstable != connectionUnstable_) {
    connectionUnstable_ = unstable;
    Q_EMIT connectionUnstableChanged();
  }
}

// Compares only the fields a tile shows, so a change in another Person field, such as the screen
// stream, does not remake the tile.
bool RoomController::TileSource::operator==(const TileSource& other) const {
  const Person& a = person;
  const Person& b = other.person;
  return a.id == b.id && a.name == b.name && a.role == b.role && a.handRaised == b.handRaised &&
         a.micMuted == b.micMuted && a.camOff == b.camOff && a.camStream == b.camStream && isMe == other.isMe &&
         speaking == other.speaking && quality == other.quality;
}

// Runs on every change of the Meeting; without one, every model empties and the message counter
// resets.
void RoomController::rebuild() {
  if (!meeting_) {
    stage_.setByPosition({});
    people_.setByPosition({});
    chat_.setByPosition({});
    // Reaction rows are matched by their id key, while the other lists go by position.
    reactions_.setByKey({}, QStringLiteral("id"));
    tileSources_.clear();
    chatAdded_ = 0;
    showUplinkQuality();
    return;
  }
  const Meeting& m = *meeting_;
  showPeople(m);
  showUplinkQuality();
  showChat(m);

  QList<QVariantMap> reactions;
  for (const Reaction& r : m.reactions())
    reactions << QVariantMap{
        {QStringLiteral("id"), r.id}, {QStringLiteral("name"), r.name}, {QStringLiteral("emoji"), r.emoji}};
  reactions_.setByKey(reactions, QStringLiteral("id"));

  // presenterChanged is emitted only when the presenter differs in name, ownership or stream, so
  // an unchanged presenter leaves the view alone.
  std::optional<Presenter> presenter = presenterOf(m.screenStream(), m.people());
  const auto same = [](const std::optional<Presenter>& a, const std::optional<Presenter>& b) {
    if (a.has_value() != b.has_value())
      return false;
    // Two absent presenters are equal; streams are compared through StreamRef.
    return !a || (a->name == b->name && a->mine == b->mine && StreamRef{a->stream} == StreamRef{b->stream});
  };
  if (!same(presenter, presenter_)) {
    presenter_ = std::move(presenter);
    Q_EMIT presenterChanged();
  }
}

// Builds the stage tiles and the people list together: tile i > 0 and person i − 1 are the same
// person, since the people list leaves out the local user. With three others, that is tiles 0 to 3
// and people 0 to 2.
void RoomController::showPeople(const Meeting& m) {
  const QList<Person> others = m.people();
  const std::optional<QString> speaker = m.activeSpeakerId();
  // A muted person is never shown speaking, even while named the active speaker.
  const auto speaking = [&](const Person& p) { return speaker == p.id && !p.micMuted; };

  // The stage list: the local user first, made afresh from the Meeting's own fields, then the others.
  std::vector<TileSource> sources;
  sources.reserve(size_t(others.size()) + 1);
  Person me;
  me.id = m.myId();
  me.name = m.myName();
  me.role = m.role();
  me.handRaised = m.handRaised();
  me.micMuted = !m.micOn();
  me.camOff = !m.camOn();
  me.camStream = m.localStream();
  // The local tile shows the uplink quality, the others the link quality to each peer.
  sources.push_back({me, true, speaking(me), m.uplinkQuality()});
  for (const Person& p : others)
    sources.push_back({p, p.id == m.myId(), speaking(p), m.linkQuality(p.id)});

  // Rows whose sources are as before are taken over as they are: unchanged rows are neither made nor announced.
  QList<QVariantMap> tiles = stage_.rows();
  QList<QVariantMap> people = people_.rows();
  // Resizing drops rows past the new count and adds empty ones, which the loop fills because a new
  // index has no earlier source to match.
  tiles.resize(qsizetype(sources.size()));
  people.resize(others.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    // A row is remade when its index is new or its source differs; after a removed person, every
    // later row shifts and is remade.
    if (i < tileSources_.size() && sources[i] == tileSources_[i])
      continue;
    const Person& p = sources[i].person;
    tiles[qsizetype(i)] = {
        {QStringLiteral("id"), p.id},
        {QStringLiteral("name"), p.name},
        {QStringLiteral("role"), p.role},
        {QStringLiteral("isHost"), p.role == QLatin1StringView("host")},
        {QStringLiteral("handRaised"), p.handRaised},
        {QStringLiteral("micMuted"), p.micMuted},
        {QStringLiteral("isMe"), sources[i].isMe},
        {QStringLiteral("speaking"), sources[i].speaking},
        {QStringLiteral("hasVideo"), p.camStream != nullptr && !p.camOff},
        {QStringLiteral("stream"), QVariant::fromValue(StreamRef{p.camStream})},
        {QStringLiteral("initial"), initialOf(p.name)},
        {QStringLiteral("quality"), qualityName(sources[i].quality)},
    };
    if (i > 0)
      people[qsizetype(i) - 1] = personRow(p);
  }
  tileSources_ = std::move(sources);
  stage_.setByPosition(tiles);
  people_.setByPosition(people);
}

// Remakes every caption when the own id or the clock format changes; otherwise it drops only the
// rows the Meeting has let go and appends the new ones, counted through the Meeting's running
// messagesAdded.
void RoomController::showChat(const Meeting& m) {
  const QList<ChatMessage> messages = m.messages();
  const bool twentyFour = twentyFourHourClock();
  if (m.myId() != chatMyId_ || twentyFour != chatClock_) {
    // Every caption may read otherwise now (the own messages go by the current own id): all are made again, once.
    chatMyId_ = m.myId();
    chatClock_ = twentyFour;
    QList<QVariantMap> rows;
    rows.reserve(messages.size());
    for (const ChatMessage& message : messages)
      rows << chatRow(message, chatMyId_, chatClock_);
    chat_.setByPosition(rows);
  } else {
    // The Meeting only appends and lets the oldest go: the new ones are the last, the rows beyond the kept go first.
    const qsizetype fresh = std::min<qsizetype>(m.messagesAdded() - chatAdded_, messages.size());
    chat_.removeFirst(chat_.count() - int(messages.size() - fresh));
    QList<QVariantMap> rows;
    rows.reserve(fresh);
    for (qsizetype i = messages.size() - fresh; i < messages.size(); ++i)
      rows << chatRow(messages[i], chatMyId_, chatClock_);
    chat_.append(rows);
  }
  // Remembered so that the next call counts only messages added since.
  chatAdded_ = m.messagesAdded();
}

}  // namespace zelvaro
