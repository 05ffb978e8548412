#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <optional>
#include <vector>

#include "awake_in_meeting.h"
#include "device_controller.h"
#include "link_quality.h"
#include "meeting.h"
#include "room_alerts.h"
#include "row_model.h"
#include "source_previews.h"
#include "stream_ref.h"

namespace zelvaro {

// The grid of the stage for n tiles in a W × H area: columns, rows, the cell and its ratio.
struct StageGrid {
  Q_GADGET
  Q_PROPERTY(int columns MEMBER columns CONSTANT)
  Q_PROPERTY(int rows MEMBER rows CONSTANT)
  Q_PROPERTY(double cellWidth MEMBER cellWidth CONSTANT)
  Q_PROPERTY(double cellHeight MEMBER cellHeight CONSTANT)
  Q_PROPERTY(double ratio MEMBER ratio CONSTANT)
  Q_PROPERTY(double tileHeight READ tileHeight CONSTANT)
  Q_PROPERTY(double contentHeight READ contentHeight CONSTANT)
  QML_VALUE_TYPE(stageGrid)

 public:
  static constexpr double spacing = 8;

  int columns = 1;
  int rows = 1;
  double cellWidth = 0;       // w: the area's width shared by the columns, less the spacing
  double cellHeight = 0;      // h: the same for the rows
  double ratio = 16.0 / 9.0;  // a: w / max(h, 1), at least 0.6, 16:9 when not finite

  double tileHeight() const { return cellWidth / ratio; }                              // the height each tile is given
  double contentHeight() const { return rows * tileHeight() + (rows + 1) * spacing; }  // what the grid scrolls over
};

// Who the stage's presenter layout shows.
struct Presenter {
  QString name;
  media::StreamPtr stream;
  bool mine = false;  // the local user's own share
};

// Screen logic of the room: starts the Meeting once and shows why joining failed, calls its
// actions without waiting, keeps the side drawer's panel and the Meeting's chatOpen in step, lists the capture
// sources for the picker, and brings up to date on every change of the Meeting the rows the views show: the stage's
// tiles (by position, so a tile's video keeps its renderer), the presenter, the people, the chat with its captions,
// and the reactions (by id, so each keeps its animation). Only what changed is made again: a participant's tile and
// people rows when something of theirs changed, a chat row (and its caption) once per message, removed when the
// Meeting lets the message go. A new link quality changes only its tile's row (and the uplink's warning), without a
// rebuild. Leaves the Meeting when the application quits, and disposes of it when it goes.
class RoomController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(zelvaro::Meeting* meeting READ meeting WRITE setMeeting NOTIFY meetingChanged)
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY meetingChanged)
  Q_PROPERTY(QString server READ server WRITE setServer NOTIFY meetingChanged)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
  Q_PROPERTY(QString panel READ panel NOTIFY panelChanged)
  Q_PROPERTY(zelvaro::RowModel* stage READ stage CONSTANT)
  Q_PROPERTY(zelvaro::RowModel* people READ people CONSTANT)
  Q_PROPERTY(zelvaro::RowModel* chat READ chat CONSTANT)
  Q_PROPERTY(zelvaro::RowModel* reactions READ reactions CONSTANT)
  // The reactions the menu offers, each {emoji, meaning}.
  Q_PROPERTY(QVariantList reactionChoices READ reactionChoices CONSTANT)
  Q_PROPERTY(bool hasPresenter READ hasPresenter NOTIFY presenterChanged)
  Q_PROPERTY(QString presenterLabel READ presenterLabel NOTIFY presenterChanged)
  Q_PROPERTY(zelvaro::StreamRef presenterStream READ presenterStream NOTIFY presenterChanged)
  // The local user presents a whole screen: drawing it on that screen would show it inside itself, over and over.
  Q_PROPERTY(bool presentingOwnScreen READ presentingOwnScreen NOTIFY presenterChanged)
  // The own uplink is poor: the room warns that the connection is unstable.
  Q_PROPERTY(bool connectionUnstable READ connectionUnstable NOTIFY connectionUnstableChanged)
  Q_PROPERTY(zelvaro::DeviceController* devices READ devices CONSTANT)
  Q_PROPERTY(zelvaro::SourcePreviews* previews READ previews CONSTANT)

 public:
  explicit RoomController(QObject* parent = nullptr);
  ~RoomController() override;

  Meeting* meeting() const { return meeting_; }
  void setMeeting(Meeting* meeting);
  QString code() const { return code_; }
  void setCode(const QString& code);
  QString server() const { return server_; }
  void setServer(const QString& server);
  QString error() const { return error_; }
  QString panel() const { return panel_; }
  RowModel* stage() { return &stage_; }
  RowModel* people() { return &people_; }
  RowModel* chat() { return &chat_; }
  DeviceController* devices() const { return devices_; }
  // The live pictures of the sources last listed.
  SourcePreviews* previews() { return &previews_; }
  RowModel* reactions() { return &reactions_; }
  QVariantList reactionChoices() const;
  bool hasPresenter() const { return presenter_.has_value(); }
  QString presenterLabel() const;
  StreamRef presenterStream() const { return {presenter_ ? presenter_->stream : nullptr}; }
  bool presentingOwnScreen() const { return presenter_ && presenter_->mine && !ownShareIsWindow_; }
  bool connectionUnstable() const { return connectionUnstable_; }

  // Starts the Meeting (once); a failure while the meeting has not ended becomes `error`.
  Q_INVOKABLE void start();
  Q_INVOKABLE void toggleMic();
  Q_INVOKABLE void toggleCam();
  Q_INVOKABLE void toggleHand();
  Q_INVOKABLE void react(const QString& emoji);
  Q_INVOKABLE void sendChat(const QString& text);
  Q_INVOKABLE void muteOther(const QString& peerId);
  Q_INVOKABLE void removeOther(const QString& peerId);
  Q_INVOKABLE void leave();
  Q_INVOKABLE void endForAll();
  // The share button: stops a running share; otherwise lists the sources and announces them when there are any.
  Q_INVOKABLE void share();
  Q_INVOKABLE void stopShare();
  // A source of the last list was chosen in the picker.
  Q_INVOKABLE void chooseSource(int index);
  // `_openPanel` steps 1 and 2: the panel to show and the Meeting's chatOpen; the screen opens the drawer.
  Q_INVOKABLE void openPanel(const QString& name);
  // The drawer opened or closed, whoever did it.
  Q_INVOKABLE void drawerChanged(bool open);
  // A tile of the participant's camera: its height in device pixels, whether it is a small thumbnail, whether any of
  // it is on screen. The Meeting receives and decodes what it needs.
  Q_INVOKABLE void showCamera(const QString& peerId, double deviceHeight, bool small, bool shown);
  // Puts the invite link on the clipboard and returns it.
  Q_INVOKABLE QString invite() const;
  Q_INVOKABLE zelvaro::StageGrid grid(double width, double height, int count) const;

  // The pure rules, for tests.
  static StageGrid gridFor(double width, double height, int count);
  static std::optional<Presenter> presenterOf(const media::StreamPtr& ownScreen, const QList<Person>& people);
  // Whether the locale's own time-of-day format is a 24-hour one.
  static bool uses24Hour(const QLocale& locale);
  // Hour and minute in English (United States): "3:07 PM", or "15:07" in 24-hour form.
  static QString timeOfDay(const QTime& time, bool twentyFourHour);
  // "You" for the own messages (by the current own id), the sender's name otherwise, then " · " and the time.
  static QString captionOf(const ChatMessage& message, const QString& myId, bool twentyFourHour);
  // The clock the captions follow: the system setting unless a test chose one.
  static bool twentyFourHourClock();
  static void overrideClock(std::optional<bool> twentyFourHour);
  // The text of the exception being handled, for "Couldn't join".
  static QString joinFailureText();
  // A tile row's "quality": "good", "fair", "poor", or "" while unknown.
  static QString qualityName(LinkQuality quality);

 Q_SIGNALS:
  void meetingChanged();
  void errorChanged();
  void panelChanged();
  void presenterChanged();
  void connectionUnstableChanged();
  // The desktop capture sources to pick from, each {"name", "isWindow"}, in the order of chooseSource's index; their
  // pictures come in previews.
  void sourcesListed(const QVariantList& sources);
  // The user opened a message's desktop notification: the window comes forward with the chat open.
  void chatWanted();

 private:
  // What one tile's row is made from: the row is made again only when this changed.
  struct TileSource {
    Person person;
    bool isMe = false;
    bool speaking = false;
    LinkQuality quality = LinkQuality::Unknown;
    bool operator==(const TileSource& other) const;
  };

  void rebuild();
  void showPeople(const Meeting& m);
  void showChat(const Meeting& m);
  void showLinkQuality(const QString& peerId);
  void showUplinkQuality();
  QCoro::Task<> _start(QPointer<Meeting> meeting);
  QCoro::Task<> _listSources();
  void runOnMeeting(QCoro::Task<> (Meeting::*action)(), const char* what);

  QPointer<Meeting> meeting_;
  QString code_;
  QString server_;
  QString error_;
  QString panel_ = QStringLiteral("chat");
  bool started_ = false;
  std::vector<media::DesktopSource> sources_;
  std::optional<Presenter> presenter_;
  bool ownShareIsWindow_ = false;  // of the source last chosen to share
  bool connectionUnstable_ = false;
  RowModel stage_;
  RowModel people_;
  RowModel chat_;
  RowModel reactions_;
  std::vector<TileSource> tileSources_;  // of the stage's rows, the local user first
  int chatAdded_ = 0;                    // the Meeting's messagesAdded() the chat rows were last made up to
  QString chatMyId_;                     // the own id and the clock the chat captions were made with
  bool chatClock_ = false;
  DeviceController* devices_;
  std::unique_ptr<RoomAlerts> alerts_;     // of the Meeting shown
  std::unique_ptr<AwakeInMeeting> awake_;  // of the Meeting shown
  SourcePreviews previews_;
};

}  // namespace zelvaro
