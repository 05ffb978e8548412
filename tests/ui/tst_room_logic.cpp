// The room's pure rules as tables: the stage grid, the presenter choice, the chat captions and clocks, the text of a
// failed join, how the row models keep their rows and change one value, and that the controller's rows follow a
// Meeting change by changing only what it touched.
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include "api_types.h"
#include "fake_media.h"
#include "media_error.h"
#include "meeting_fixture.h"
#include "room_controller.h"
#include "row_model.h"
#include "signaling_error.h"

using namespace zelvaro;
using namespace zelvaro::test;

namespace {

// What a model announced, one entry per signal: "changed 1", "inserted 3", "removed 0", "reset".
class ModelLog {
 public:
  // Each of the four signals gets its own lambda that appends one entry. The owned context_ is the
  // receiver, so Qt drops all four connections when this ModelLog is destroyed, and no lambda can
  // write into a dead entries list.
  explicit ModelLog(QAbstractItemModel* model) {
    // Formats a row span. One row gives just its number, and a range gives first-last: a
    // dataChanged from row 1 to row 1 logs "changed 1", and rows 0 to 2 would log "changed 0-2".
    const auto span = [](int first, int last) {
      return first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last);
    };
    // The lambda captures span by value and this by pointer, so entries is written through the
    // ModelLog.
    QObject::connect(
        model, &QAbstractItemModel::dataChanged, &context_,
        [=, this](const QModelIndex& a, const QModelIndex& b) { entries << "changed " + span(a.row(), b.row()); });
    QObject::connect(
        model, &QAbstractItemModel::rowsInserted, &context_,
        [=, this](const QModelIndex&, int first, int last) { entries << "inserted " + span(first, last); });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, &context_,
                     [=, this](const QModelIndex&, int first, int last) { entries << "removed " + span(first, last); });
    QObject::connect(model, &QAbstractItemModel::modelReset, &context_, [this] { entries << "reset"; });
  }
  // Entries keep the order in which the signals arrived. QTEST compares the whole list, so an
  // extra or reordered signal fails the row.
  QStringList entries;

 private:
  // Exists only as the connection context. Its lifetime bounds the connections made in the
  // constructor.
  QObject context_;
};

}  // namespace

// Each foo_data slot fills a table whose rows feed the slot foo of the same name, one run per row.
class TestRoomLogic : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The expected cells follow one spacing rule: width minus 16, minus 8 per gap, shared among the
  // columns. For example, ten tiles over 1280 give (1280 − 16 − 3·8) / 4 = 310. Heights follow the
  // same rule over the rows.
  void grid_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<double>("cellWidth");
    QTest::addColumn<double>("tileHeight");
    QTest::addColumn<bool>("scrolls");

    // Landscape: 1, 2-4, 5-9, 10+ columns; never a fifth.
    QTest::newRow("alone, landscape") << 1280.0 << 600.0 << 1 << 1 << 1 << 1264.0 << 584.0 << false;
    // Two tiles: 2 columns of (1280 − 24) / 2 = 628, and one row of 600 − 16 = 584.
    QTest::newRow("two, landscape") << 1280.0 << 600.0 << 2 << 2 << 1 << 628.0 << 584.0 << false;
    // Four tiles fill 2 × 2, and each row is (600 − 16 − 8) / 2 = 288 tall.
    QTest::newRow("four, landscape") << 1280.0 << 600.0 << 4 << 2 << 2 << 628.0 << 288.0 << false;
    // Five tiles give 3 columns and two rows, the last row part-filled.
    QTest::newRow("five, landscape") << 1280.0 << 600.0 << 5 << 3 << 2 << (1280.0 - 32) / 3 << 288.0 << false;
    QTest::newRow("nine, landscape") << 1280.0 << 600.0 << 9 << 3 << 3 << (1280.0 - 32) / 3 << (600.0 - 32) / 3
                                     << false;
    // Ten tiles give 4 columns, so rows = ceil(10 / 4) = 3.
    QTest::newRow("ten, landscape") << 1280.0 << 600.0 << 10 << 4 << 3 << 310.0 << (600.0 - 32) / 3 << false;
    // Seventeen tiles give ceil(17 / 4) = 5 rows of (600 − 16 − 4·8) / 5 = 110.4.
    QTest::newRow("seventeen, landscape") << 1280.0 << 600.0 << 17 << 4 << 5 << 310.0 << (600.0 - 48) / 5 << false;
    // Forty tiles give 10 rows of 51.2. These are short but still fit the 600 height, so nothing
    // scrolls, and the 310-wide cells stay far above the ratio floor.
    QTest::newRow("forty, landscape") << 1280.0 << 600.0 << 40 << 4 << 10 << 310.0 << (600.0 - 88) / 10 << false;
    // Portrait: 1 column up to two tiles, then 2.
    QTest::newRow("two, portrait") << 400.0 << 800.0 << 2 << 1 << 2 << 384.0 << (800.0 - 24) / 2 << false;
    // (w 188 over h 388 falls under the ratio floor: tiles 188 / 0.6 tall.)
    QTest::newRow("three, portrait") << 400.0 << 800.0 << 3 << 2 << 2 << 188.0 << 188.0 / 0.6 << false;
    // Nine tiles in portrait give 5 rows of 150.4. 188 / 150.4 = 1.25 is above the floor, so tiles
    // keep their cell height.
    QTest::newRow("nine, portrait") << 400.0 << 800.0 << 9 << 2 << 5 << 188.0 << (800.0 - 48) / 5 << false;
    // A square area follows the landscape rule.
    QTest::newRow("three, square") << 600.0 << 600.0 << 3 << 2 << 2 << 288.0 << 288.0 << false;
    // Cells narrower than 0.6 of their height: the ratio stays at 0.6, the tiles are less tall than their cells.
    QTest::newRow("ratio floor") << 100.0 << 800.0 << 3 << 2 << 2 << 38.0 << 38.0 / 0.6 << false;
    // An area lower than its spacing: the height counts as 1, the rows overflow and the grid scrolls.
    QTest::newRow("area too low") << 600.0 << 10.0 << 4 << 2 << 2 << 288.0 << 1.0 << true;
    // No count still gives one tile's grid.
    QTest::newRow("none") << 1280.0 << 600.0 << 0 << 1 << 1 << 1264.0 << 584.0 << false;
  }
  // tileHeight and contentHeight are computed by StageGrid, not stored in the table. Tile height
  // is checked to 1e-9, and on failure the message prints the actual value. Scrolling means the
  // content is taller than the area by more than that tolerance. For "area too low", rows of
  // height 1 plus their spacing exceed 10.
  void grid() {
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, count);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(double, cellWidth);
    QFETCH(double, tileHeight);
    QFETCH(bool, scrolls);
    // gridFor is static and pure: the same width, height and count always give the same grid.
    const StageGrid g = RoomController::gridFor(width, height, count);
    QCOMPARE(g.columns, columns);
    QCOMPARE(g.rows, rows);
    QCOMPARE(g.cellWidth, cellWidth);
    QVERIFY2(qAbs(g.tileHeight() - tileHeight) < 1e-9, qPrintable(QString::number(g.tileHeight())));
    QCOMPARE(g.contentHeight() > height + 1e-9, scrolls);
  }

  // The ratio must stay finite and at least 0.6, whatever the area. For gridFor(400, 0, 1), the
  // cell width is 400 − 16 = 384 and the height clamps to 1, so the ratio is 384.
  void gridRatioIsNeverBelowTheFloorNorInfinite() {
    // A zero-height area: h is negative, max(h, 1) = 1, a = w.
    QCOMPARE(RoomController::gridFor(400, 0, 1).ratio, 384.0);
    // Zero width: w is negative, the ratio falls to the floor.
    QCOMPARE(RoomController::gridFor(0, 400, 1).ratio, 0.6);
    // Not a number anywhere: 16:9.
    QCOMPARE(RoomController::gridFor(qQNaN(), 400, 1).ratio, 1.7777777777777777);
    // Infinity is treated like NaN and gives the 16:9 fallback.
    QCOMPARE(RoomController::gridFor(qInf(), 400, 1).ratio, 1.7777777777777777);
  }

  // presenterOf takes the own screen stream (null when not sharing) and the remote people in
  // order. It returns an empty optional when nobody shares.
  void presenterChoice() {
    // A FakeStream with the given id and no tracks. Only its id is read in these checks.
    const auto stream = [](const char* id) {
      return std::make_shared<FakeStream>(QString::fromLatin1(id), std::vector<media::TrackPtr>{});
    };
    const auto person = [](const char* id, const char* name) {
      Person p;
      p.id = QString::fromLatin1(id);
      p.name = QString::fromLatin1(name);
      return p;
    };
    const Person ann = person("a", "Ann");
    // Bob and Cid are not const because their screen streams are set after the first check.
    Person bob = person("b", "Bob");
    Person cid = person("c", "Cid");
    // No own share and no remote share gives no presenter.
    QVERIFY(!RoomController::presenterOf(nullptr, {ann, bob}));
    bob.screenStream = stream("bob-screen");
    cid.screenStream = stream("cid-screen");
    // The earliest remote share in the list wins.
    std::optional<Presenter> p = RoomController::presenterOf(nullptr, {ann, bob, cid});
    // Checked before p is dereferenced below.
    QVERIFY(p);
    QCOMPARE(p->name, QStringLiteral("Bob"));
    QCOMPARE(p->stream->id(), QStringLiteral("bob-screen"));
    // A remote presenter is not mine.
    QVERIFY(!p->mine);
    // The own share wins over every remote one.
    p = RoomController::presenterOf(stream("own"), {ann, bob, cid});
    // Only the own share is named "You".
    QCOMPARE(p->name, QStringLiteral("You"));
    QCOMPARE(p->stream->id(), QStringLiteral("own"));
    QVERIFY(p->mine);
  }

  // The 12-hour form drops the leading zero and shows hour 0 as 12 AM. The 24-hour form pads the
  // hour to two digits.
  void timeOfDay_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("twelve");
    QTest::addColumn<QString>("twentyFour");
    QTest::newRow("just after midnight") << QTime(0, 5) << "12:05 AM"
                                         << "00:05";
    QTest::newRow("noon") << QTime(12, 0) << "12:00 PM"
                          << "12:00";
    QTest::newRow("afternoon") << QTime(15, 7) << "3:07 PM"
                               << "15:07";
    // Seconds are cut, not rounded: 9:30:59 reads 9:30.
    QTest::newRow("morning") << QTime(9, 30, 59) << "9:30 AM"
                             << "09:30";
    QTest::newRow("last minute") << QTime(23, 59) << "11:59 PM"
                                 << "23:59";
  }
  // The bool selects the 24-hour form.
  void timeOfDay() {
    QFETCH(QTime, time);
    QFETCH(QString, twelve);
    QFETCH(QString, twentyFour);
    QCOMPARE(RoomController::timeOfDay(time, false), twelve);
    QCOMPARE(RoomController::timeOfDay(time, true), twentyFour);
  }

  // Whether a locale uses a 24-hour clock. The C locale counts as 24-hour.
  void clockFollowsTheLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("twentyFour");
    QTest::newRow("United States") << "en_US" << false;
    QTest::newRow("United Kingdom") << "en_GB" << true;
    QTest::newRow("Germany") << "de_DE" << true;
    QTest::newRow("C") << "C" << true;
  }
  // Reads only the QLocale it is given, not the system.
  void clockFollowsTheLocale() {
    QFETCH(QString, locale);
    QFETCH(bool, twentyFour);
    QCOMPARE(RoomController::uses24Hour(QLocale(locale)), twentyFour);
  }

  // twentyFourHourClock reads the system locale unless an override is set, and std::nullopt clears
  // the override.
  void systemClockSettingIsRead() {
    // main() set LC_TIME to en_GB before the first use of the system locale.
    QCOMPARE(RoomController::twentyFourHourClock(), true);
    // overrideClock is static, so it changes the clock for every later call in this process.
    RoomController::overrideClock(false);
    QCOMPARE(RoomController::twentyFourHourClock(), false);
    // Clears the override so later slots see the system setting again.
    RoomController::overrideClock(std::nullopt);
  }

  // The caption is "You" when the message's sender id equals the own id passed in, and its name
  // otherwise. Then come " · " and the time in the chosen clock.
  void captions() {
    const ChatMessage own{QStringLiteral("me"), QStringLiteral("Ann"), QStringLiteral("hi"),
                          QDateTime(QDate(2024, 3, 1), QTime(0, 5), Qt::LocalTime)};
    QCOMPARE(RoomController::captionOf(own, QStringLiteral("me"), false), QStringLiteral("You · 12:05 AM"));
    QCOMPARE(RoomController::captionOf(own, QStringLiteral("me"), true), QStringLiteral("You · 00:05"));
    // After a reconnection with a new peer id, the own earlier message is captioned with its name.
    QCOMPARE(RoomController::captionOf(own, QStringLiteral("me-2"), false), QStringLiteral("Ann · 12:05 AM"));
  }

  // joinFailureText takes no argument: it reads the exception being handled, so it is only called
  // inside the catch. The expected texts show this. API and signaling messages pass through
  // unchanged. A single leading "Exception: " is cut from other errors. Anything that is not an
  // exception, such as the int 42, gets the generic text.
  void joinFailureTexts() {
    // The lambda is generic, so each call throws the exact type it was given.
    const auto textOf = [](auto error) {
      try {
        throw error;
      } catch (...) {
        return RoomController::joinFailureText();
      }
    };
    QCOMPARE(textOf(ApiException(QStringLiteral("Wrong passcode."))), QStringLiteral("Wrong passcode."));
    QCOMPARE(textOf(SignalingError(QStringLiteral("Couldn't reach the meeting server."))),
             QStringLiteral("Couldn't reach the meeting server."));
    QCOMPARE(textOf(media::MediaError(QStringLiteral("Exception: no transport"))), QStringLiteral("no transport"));
    // Only the first prefix is removed; the later "Exception: " stays in the text.
    QCOMPARE(textOf(std::runtime_error("Exception: bad reply, Exception: again")),
             QStringLiteral("bad reply, Exception: again"));
    QCOMPARE(textOf(42), QStringLiteral("Something unexpected went wrong. Try again."));
  }

  // StreamRef values compare by their stream's id, so two objects with the same id count as equal
  // inside a QVariantMap.
  void streamReferencesCompareByIdentifier() {
    const auto stream = [](const char* id) {
      return std::make_shared<FakeStream>(QString::fromLatin1(id), std::vector<media::TrackPtr>{});
    };
    // A rebuilt row holding another object of the same stream is the same row: nothing to announce or rebind.
    const QVariantMap a{{QStringLiteral("stream"), QVariant::fromValue(StreamRef{stream("s-1")})}};
    const QVariantMap b{{QStringLiteral("stream"), QVariant::fromValue(StreamRef{stream("s-1")})}};
    const QVariantMap c{{QStringLiteral("stream"), QVariant::fromValue(StreamRef{stream("s-2")})}};
    // An empty StreamRef differs from any StreamRef that holds a stream.
    const QVariantMap none{{QStringLiteral("stream"), QVariant::fromValue(StreamRef{})}};
    QCOMPARE(a, b);
    QVERIFY(a != c);
    QVERIFY(a != none);
    // The model is filled once before the spy, so the spy sees only the next two rebuilds.
    RowModel model;
    model.setByPosition({a});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Same id, another object: no dataChanged.
    model.setByPosition({b});
    QCOMPARE(changed.count(), 0);
    // Another id in the same place: exactly one dataChanged.
    model.setByPosition({c});
    QCOMPARE(changed.count(), 1);
  }

  // setByPosition compares old and new rows index by index. It announces dataChanged where they
  // differ, removes the tail when the new list is shorter, and appends when it is longer. It never
  // resets.
  void positionalRowsKeepTheirPlaces() {
    RowModel model;
    const auto row = [](const char* id, int v) {
      return QVariantMap{{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("v"), v}};
    };
    model.setByPosition({row("a", 1), row("b", 1)});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // The same rows again: nothing announced.
    model.setByPosition({row("a", 1), row("b", 1)});
    QCOMPARE(changed.count() + inserted.count() + removed.count(), 0);
    // The first leaves: the second takes the first place, the last place goes.
    model.setByPosition({row("b", 1)});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 0);
    QCOMPARE(removed.count(), 1);
    // Argument 1 of rowsRemoved is the first removed row, and argument 2 the last.
    QCOMPARE(removed.at(0).at(1).toInt(), 1);
    // [b] becomes [b, c, d]: row 0 is unchanged, and rows 1 to 2 arrive in a single insertion.
    model.setByPosition({row("b", 1), row("c", 2), row("d", 3)});
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 1);
    QCOMPARE(inserted.at(0).at(2).toInt(), 2);
    // No reset happened across all rebuilds, so views keep their delegates.
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model.count(), 3);
  }

  // setByKey matches rows by the named field. Vanished keys are removed, new keys are inserted,
  // and kept keys keep their rows.
  void keyedRowsFollowTheirKeys() {
    RowModel model;
    const auto row = [](int id) { return QVariantMap{{QStringLiteral("id"), id}}; };
    model.setByKey({row(1), row(2)}, QStringLiteral("id"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // The oldest goes and a new one comes: row 2 is neither changed nor moved out and back.
    model.setByKey({row(2), row(3)}, QStringLiteral("id"));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 1);
    QCOMPARE(model.at(0).value(QStringLiteral("id")).toInt(), 2);
    QCOMPARE(model.at(1).value(QStringLiteral("id")).toInt(), 3);
  }

  // The expected lists are ModelLog entries. The stage holds the own tile at row 0, then Bob at
  // row 1 and Cid at row 2. The people list holds Bob at row 0 and Cid at row 1, without the own
  // person.
  void roomRowsChangeOnlyWhereTheMeetingDid_data() {
    QTest::addColumn<int>("earlier");  // chat messages before the change, with 3 kept
    QTest::addColumn<QString>("method");
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<QStringList>("chat");
    QTest::addColumn<QStringList>("stage");  // the own tile, Bob's, Cid's
    QTest::addColumn<QStringList>("people");
    // A chat from Cid (p2) whose id and text are both the given string.
    const auto message = [](const char* text) {
      return QJsonObject{{"id", text}, {"peerId", "p2"}, {"name", "Cid"}, {"text", text}, {"at", 1700000000000.0}};
    };
    // Two kept messages plus one new makes three, which is still within chatKept, so the new one
    // is inserted at row 2.
    QTest::newRow("a message below the cap")
        << 2 << "chat" << message("new") << QStringList{"inserted 2"} << QStringList{} << QStringList{};
    // A fourth message exceeds the three kept, so the oldest is removed at row 0 before the new
    // one is inserted at row 2.
    QTest::newRow("a message over the cap")
        << 3 << "chat" << message("new") << QStringList{"removed 0", "inserted 2"} << QStringList{} << QStringList{};
    // Pausing consumer c-m1 changes only Bob's rows: stage row 1 and people row 0.
    QTest::newRow("Bob mutes") << 3 << "consumerPaused" << QJsonObject{{"consumerId", "c-m1"}, {"paused", true}}
                               << QStringList{} << QStringList{"changed 1"} << QStringList{"changed 0"};
    // Cid's raised hand changes stage row 2 and people row 1.
    QTest::newRow("Cid raises a hand") << 1 << "hand" << QJsonObject{{"peerId", "p2"}, {"raised", true}}
                                       << QStringList{} << QStringList{"changed 2"} << QStringList{"changed 1"};
    // The active speaker changes only Bob's stage tile; the people list does not show speaking.
    QTest::newRow("Bob speaks") << 1 << "activeSpeaker" << QJsonObject{{"peerId", "p1"}} << QStringList{}
                                << QStringList{"changed 1"} << QStringList{};
    // A reaction announces nothing in any of the three models.
    QTest::newRow("a reaction") << 1 << "reaction" << QJsonObject{{"peerId", "p1"}, {"emoji", "👍"}} << QStringList{}
                                << QStringList{} << QStringList{};
  }
  void roomRowsChangeOnlyWhereTheMeetingDid() {
    QFETCH(int, earlier);
    QFETCH(QString, method);
    QFETCH(QJsonObject, data);
    Timings timings = fastTimings();
    timings.chatKept = 3;
    timings.flash = std::chrono::seconds(30);
    MeetingFixture f(captureStream(true, true), true, true, timings);
    f.script.peers = {MediaServerScript::peer("p1", "Bob", {{"m1", "mic", false}}),
                      MediaServerScript::peer("p2", "Cid", {{"m2", "mic", false}})};
    // The wait until both remote consumers exist ensures the stage has all three tiles before the
    // room attaches.
    run(f.meeting->start());
    QTRY_COMPARE(f.inspect().consumerIds().size(), 2);
    RoomController room;
    // The room is attached before the earlier messages are sent, so they reach its chat rows
    // through the Meeting.
    room.setMeeting(f.meeting.get());
    for (int i = 0; i < earlier; ++i)
      f.inspect().notify("chat", QJsonObject{{"id", QString::number(i)},
                                             {"peerId", "p1"},
                                             {"name", "Bob"},
                                             {"text", QString::number(i)},
                                             {"at", 1700000000000.0}});
    QCOMPARE(room.stage()->count(), 3);
    QCOMPARE(room.people()->count(), 2);
    // The logs start after setup, so they record only the change under test.
    ModelLog chat(room.chat());
    ModelLog stage(room.stage());
    ModelLog people(room.people());
    // The entries are checked right after notify returns, with no waiting, so the rows must
    // already have changed by then.
    f.inspect().notify(method, data);
    QTEST(chat.entries, "chat");
    QTEST(stage.entries, "stage");
    QTEST(people.entries, "people");
    // The rows still say what the Meeting holds.
    QStringList shown;
    for (const QVariantMap& row : room.chat()->rows())
      shown << row.value("caption").toString().section(" · ", 0, 0) + ": " + row.value("text").toString();
    QStringList held;
    for (const ChatMessage& message : f.meeting->messages())
      held << message.name + ": " + message.text;
    QCOMPARE(shown, held);
    // The stage rows are offset by one for the own tile; the people rows are not.
    for (int i = 0; i < 2; ++i) {
      const Person person = f.meeting->people().value(i);
      QCOMPARE(room.stage()->at(i + 1).value("micMuted").toBool(), person.micMuted);
      QCOMPARE(room.stage()->at(i + 1).value("handRaised").toBool(), person.handRaised);
      QCOMPARE(room.people()->at(i).value("micMuted").toBool(), person.micMuted);
      QCOMPARE(room.people()->at(i).value("handRaised").toBool(), person.handRaised);
    }
  }

  // setValue(row, key, value) changes one field and announces dataChanged for that row only.
  void oneValueChangesOneRow() {
    RowModel model;
    const auto row = [](int id) { return QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("q"), QString()}}; };
    model.setByPosition({row(1), row(2), row(3)});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setValue(1, QStringLiteral("q"), QStringLiteral("poor"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>().row(), 1);
    QCOMPARE(model.at(1).value(QStringLiteral("q")).toString(), QStringLiteral("poor"));
    // The same value again, or a row that is not there: nothing.
    model.setValue(1, QStringLiteral("q"), QStringLiteral("poor"));
    // Row 3 is past the end of a three-row model, so nothing happens.
    model.setValue(3, QStringLiteral("q"), QStringLiteral("poor"));
    QCOMPARE(changed.count(), 1);
    // A rebuild with the same value announces nothing either.
    QVariantMap second = row(2);
    second.insert(QStringLiteral("q"), QStringLiteral("poor"));
    // Row 2 already holds "poor", so the rebuild matches the current rows and announces nothing.
    model.setByPosition({row(1), second, row(3)});
    QCOMPARE(changed.count(), 1);
  }
};

// The locale variables are set before QGuiApplication, so the system locale is read with them.
// LC_ALL is emptied because a non-empty LC_ALL would take precedence over LC_TIME.
int main(int argc, char** argv) {
  // The system's time setting, as a user of a 24-hour region has it; read by QLocale::system().
  qputenv("LC_ALL", "");
  qputenv("LC_TIME", "en_GB.UTF-8");
  QGuiApplication app(argc, argv);
  TestRoomLogic test;
  // qExec runs the slots in declaration order.
  return QTest::qExec(&test, argc, argv);
}

#include "tst_room_logic.moc"
