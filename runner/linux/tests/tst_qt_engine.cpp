// The Qt engine behind the embedding interface, driven through that interface against a stand-in module.
#include <sys/stat.h>
#include <zelvaro_engine.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

#include "engine_objects.h"
#include "log_file.h"

namespace {

// Defaults give the ordinary start: the module in the data folder, an empty entry name and no
// arguments. Tests override single fields with designated initialisers, so `{}` means a plain
// start.
struct Start {
  const char* module = "data/app.so";
  const char* entry = "";
  std::vector<const char*> arguments = {};
};

// Fills the engine properties from a Start and returns what zelvaro_engine_create gives, which is
// null when the engine cannot start. The argument pointers point into start.arguments, so that
// vector has to be alive during the create call.
ZelvaroEngine* createEngine(const Start& start) {
  ZelvaroEngineProperties properties{};
  properties.assets_path = "data/" ZELVARO_ENGINE_ASSETS_FOLDER;
  properties.icu_data_path = "data/icudtl.dat";
  properties.module_path = start.module;
  properties.entry_point = start.entry;
  // Count and pointer come from the same vector, so an empty vector gives a count of 0.
  properties.entry_argument_count = start.arguments.size();
  properties.entry_arguments = start.arguments.data();
  return zelvaro_engine_create(&properties);
}

// Lets a unique_ptr end a controller through the interface's own destroy call instead of delete.
struct ControllerDeleter {
  void operator()(ZelvaroViewController* controller) const { zelvaro_view_controller_destroy(controller); }
};
using Controller = std::unique_ptr<ZelvaroViewController, ControllerDeleter>;

// The engine is passed straight in, so a failed engine means a null engine for
// zelvaro_view_controller_create. That call then returns null too, as noEngineGivesNoController
// checks, and the result is an empty Controller.
Controller createController(const Start& start, QSize size = {640, 360}) {
  return Controller(zelvaro_view_controller_create(size.width(), size.height(), createEngine(start)));
}

// Reaches through the interface's view to its QQuickView. The controller must not be empty.
QQuickView* viewOf(const Controller& controller) {
  return zelvaro_view_controller_get_view(controller.get())->window.get();
}

}  // namespace

// Each slot builds its own engine. The two temporary folders live as long as the test object, so
// every slot shares them.
class QtEngineTest : public QObject {
  Q_OBJECT

 private slots:
  // The program's own log goes to this test's state folder, not the user's.
  void initTestCase() {
    // The variable is set before any engine exists, so the default log path resolves under this
    // temporary folder, which logIsKeptInTheUsersStateFolder relies on.
    QVERIFY(stateHome_.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome_.path()));
  }

  // The module is found beside the program whatever the working directory is.
  void init() {
    QVERIFY(workingDirectory_.isValid());
    // The working directory is an empty temporary folder, so the relative "data/app.so" cannot be
    // found from it. A start that succeeds proves the module is looked up beside the program.
    QVERIFY(QDir::setCurrent(workingDirectory_.path()));
  }

  void engineCannotStart_data() {
    QTest::addColumn<QByteArray>("module");
    QTest::addColumn<QByteArray>("entry");
    // Both rows must fail: a module file that is absent, and a module that exists but lacks the
    // named entry. constData of an empty QByteArray gives an empty text, which means the default
    // entry.
    QTest::newRow("no module file") << QByteArray("data/missing.so") << QByteArray();
    QTest::newRow("no such entry") << QByteArray("data/app.so") << QByteArray("missing_entry");
  }
  void engineCannotStart() {
    QFETCH(QByteArray, module);
    QFETCH(QByteArray, entry);
    QCOMPARE(createEngine({.module = module.constData(), .entry = entry.constData()}), nullptr);
  }

  void noEngineGivesNoController() { QCOMPARE(zelvaro_view_controller_create(640, 360, nullptr), nullptr); }

  void entryReceivesTheArgumentsInOrder() {
    // One argument holds a space, one is a two-byte UTF-8 sequence and one is empty. The
    // comparison checks that none is split, merged, dropped or reordered on the way to the entry.
    const Controller controller = createController({.arguments = {"one", "two words", "\xC3\xBC", ""}});
    QVERIFY(controller);
    QCOMPARE(viewOf(controller)->property("entryArguments").toStringList(),
             QStringList({"one", "two words", QStringLiteral("\u00FC"), ""}));
    // A start with the default entry leaves the view without an "entry" property. namedEntryIsRun
    // shows that a named entry sets it.
    QCOMPARE(viewOf(controller)->property("entry"), QVariant());
  }

  void namedEntryIsRun() {
    const Controller controller = createController({.entry = "other_entry"});
    QVERIFY(controller);
    QCOMPARE(viewOf(controller)->property("entry").toString(), QStringLiteral("other"));
  }

  // When the entry is run with the single argument "fail", controller creation returns null.
  void failingEntryGivesNoController() { QVERIFY(!createController({.arguments = {"fail"}})); }

  void viewHasTheSizeAndANativeWindow() {
    const Controller controller = createController({}, {800, 450});
    QVERIFY(controller);
    QQuickView* view = viewOf(controller);
    // The controller's width and height are device pixels, so the view's logical size times its
    // ratio must match them. With a ratio of 2, the view is 400×225.
    QCOMPARE(view->size() * view->devicePixelRatio(), QSize(800, 450));
    const ZelvaroNativeWindow native =
        zelvaro_view_get_native_window(zelvaro_view_controller_get_view(controller.get()));
    QVERIFY(native != 0);
    // The handle the interface reports is the view's own X window id, not some other window.
    QCOMPARE(native, static_cast<ZelvaroNativeWindow>(view->winId()));
  }

  void nextFrameCallbackRunsOnceAfterAFrame() {
    const Controller controller = createController({});
    QVERIFY(controller);
    QQuickView* view = viewOf(controller);
    int calls = 0;
    // A lambda without captures converts to a plain function pointer. The counter reaches it
    // through the context pointer.
    zelvaro_engine_set_next_frame_callback(
        zelvaro_view_controller_get_engine(controller.get()), [](void* context) { ++*static_cast<int*>(context); },
        &calls);
    // Nothing may be counted before the view is shown and has drawn.
    QCOMPARE(calls, 0);
    view->show();
    QTRY_COMPARE(calls, 1);

    // Forcing a second frame and then waiting 50 ms more proves the callback fires only once and
    // is not re-armed by later frames.
    QSignalSpy frames(view, &QQuickWindow::frameSwapped);
    zelvaro_view_controller_force_redraw(controller.get());
    QVERIFY(frames.wait());
    QTest::qWait(50);
    QCOMPARE(calls, 1);
  }

  void forcedRedrawDrawsAFrameWhenNothingChanged() {
    const Controller controller = createController({});
    QVERIFY(controller);
    QQuickView* view = viewOf(controller);
    QSignalSpy frames(view, &QQuickWindow::frameSwapped);
    view->show();
    QTRY_VERIFY(!frames.isEmpty());
    // The wait lets the start-up frames settle. Then 300 ms without a frame proves nothing redraws
    // on its own, so the frame after force_redraw is that call's doing.
    QTest::qWait(100);
    frames.clear();
    QVERIFY(!frames.wait(300));
    zelvaro_view_controller_force_redraw(controller.get());
    QVERIFY(frames.wait());
  }

  // ZELVARO_LOG_FILE: the messages go to a file only the user may read, whatever the umask lets others have.
  void logFileIsTheUsersAlone() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zelvaro.log"));
    // QtTest's handler is taken out so the warning below is routed by what the engine set up while
    // it was created. It is restored afterwards so test output reaches QtTest again.
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    qputenv("ZELVARO_LOG_FILE", QFile::encodeName(path));
    // Under umask 022 a plain create would give 0644. The 0600 check below therefore proves the
    // file is created with its own restricted mode. The old umask comes back right after creation.
    const mode_t umaskBefore = ::umask(022);
    ZelvaroEngine* engine = createEngine({});
    ::umask(umaskBefore);
    // Unset right after creation so later engines in this run fall back to the default log.
    qunsetenv("ZELVARO_LOG_FILE");
    qWarning("into the log file");
    qInstallMessageHandler(testHandler);
    QVERIFY(engine);
    zelvaro_engine_destroy(engine);
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, mode_t(0600));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("into the log file"));
  }

  // Without ZELVARO_LOG_FILE the messages also go to the user's state folder, which only the user may enter.
  void logIsKeptInTheUsersStateFolder() {
    const QString folder = stateHome_.filePath(QStringLiteral("com.orlathe/zelvaro"));
    QCOMPARE(zelvaro::defaultLogFile(), folder + QStringLiteral("/zelvaro.log"));
    // Removing the folder makes the engine create it, so its 0700 mode is the engine's doing.
    QDir(folder).removeRecursively();
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    ZelvaroEngine* engine = createEngine({});
    qWarning("into the user's log");
    qInstallMessageHandler(testHandler);
    QVERIFY(engine);
    zelvaro_engine_destroy(engine);
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, mode_t(0700));
    QCOMPARE(::stat(QFile::encodeName(zelvaro::defaultLogFile()).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, mode_t(0600));
    QFile file(zelvaro::defaultLogFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("into the user's log"));
  }

  // A bounded log moves aside when full, at its opening and while it is written: at most the bound twice over.
  void boundedLogMovesAsideWhenFull() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zelvaro.log"));
    QFile full(path);
    QVERIFY(full.open(QIODevice::WriteOnly));
    // 2000 bytes, already twice the bound of 1000 given below.
    full.write(QByteArray(2000, 'x'));
    full.close();
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    // A file already over the bound at opening is moved to ".1" first, so ".1" holds exactly those
    // 2000 bytes.
    QVERIFY(zelvaro::writeMessagesTo(path, 1000));
    QCOMPARE(QFileInfo(path + QStringLiteral(".1")).size(), 2000);
    // Sixty lines run past 1000 bytes and force a move while writing. ".1" then shrinks from 2000
    // to at most 1100, so each move replaces the older file. The bound there allows 100 bytes
    // over.
    for (int i = 0; i < 60; ++i)
      qWarning("line %d of a long log", i);
    qInstallMessageHandler(testHandler);
    QVERIFY(QFileInfo(path).size() <= 1000);
    QVERIFY(QFileInfo(path + QStringLiteral(".1")).size() <= 1100);
    QFile last(path);
    QVERIFY(last.open(QIODevice::ReadOnly));
    // The newest line is in the current file, so no message is lost across a move.
    QVERIFY(last.readAll().contains("line 59 of a long log"));
  }

  void oneRegistrarPerPluginSharingTheEnginesMessenger() {
    ZelvaroEngine* engine = createEngine({});
    QVERIFY(engine);
    ZelvaroMessenger* messenger = zelvaro_engine_get_messenger(engine);
    QVERIFY(messenger);
    // The same name twice gives the same registrar and another name gives a different one. Each
    // registrar hands out the engine's single messenger.
    ZelvaroPluginRegistrar* webRtc = zelvaro_engine_get_plugin_registrar(engine, "ZelvaroWebRtcPlugin");
    QCOMPARE(zelvaro_engine_get_plugin_registrar(engine, "ZelvaroWebRtcPlugin"), webRtc);
    QVERIFY(zelvaro_engine_get_plugin_registrar(engine, "Other") != webRtc);
    QCOMPARE(zelvaro_plugin_registrar_get_messenger(webRtc), messenger);
    zelvaro_engine_destroy(engine);
  }

 private:
  QTemporaryDir stateHome_;
  QTemporaryDir workingDirectory_;
};

QTEST_MAIN(QtEngineTest)
#include "tst_qt_engine.moc"
