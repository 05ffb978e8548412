// The engine half of the embedding interface over Qt. The ICU data path is not used: Qt takes ICU from the system
// (Windows' own on Windows). The module stays loaded to the end of the process once loaded, because its QML types
// stay registered with Qt.
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibrary>
#include <QLoggingCategory>
#include <utility>

#include "engine_objects.h"
#include "log_file.h"
#ifndef _WIN32
#include "crash_trace.h"
#endif
#include "webrtc_plugin.h"

Q_LOGGING_CATEGORY(lcEngine, "zelvaro.engine")

namespace {

// The program's own log is kept to two files of this size at most.
constexpr qint64 kMostLogBytes = 2 * 1024 * 1024;

// ZELVARO_LOG_FILE: where the messages go instead (support and tests). Otherwise they also go to the program's own
// log in the user's folder, where a user can find them (a Windows program has no standard error, nor has one started
// from a desktop's menu), with the trace of a crash.
void keepLog() {
  if (const QString path = qEnvironmentVariable("ZELVARO_LOG_FILE"); !path.isEmpty()) {
    if (!zelvaro::writeMessagesTo(path))
      qCWarning(lcEngine) << "cannot write messages to" << path;
  } else if (const QString own = zelvaro::defaultLogFile();
             own.isEmpty() || !zelvaro::writeMessagesTo(own, kMostLogBytes)) {
    qCWarning(lcEngine) << "cannot keep the log in" << own;
  }
#ifndef _WIN32
  zelvaro::traceCrashes();
#endif
}

// Paths come as wide text on Windows, UTF-8 elsewhere.
QString pathText(const ZelvaroPathChar* path) {
  if (path == nullptr)
    return {};
#ifdef _WIN32
  return QString::fromWCharArray(path);
#else
  return QString::fromUtf8(path);
#endif
}

// Relative paths are taken from the program's folder, never from the working directory.
QString fromProgramFolder(const ZelvaroPathChar* path) {
  return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(pathText(path));
}

ZelvaroModuleEntry loadEntry(const QString& modulePath, const char* entryPoint) {
  QLibrary module(modulePath);
  if (!module.load()) {
    qCWarning(lcEngine) << "cannot load the module:" << module.errorString();
    return nullptr;
  }
  const char* name = entryPoint != nullptr && *entryPoint != '\0' ? entryPoint : ZELVARO_MODULE_DEFAULT_ENTRY;
  const auto entry = reinterpret_cast<ZelvaroModuleEntry>(module.resolve(name));
  if (entry == nullptr)
    qCWarning(lcEngine) << "the module has no entry" << name;
  return entry;
}

}  // namespace

void ZelvaroEngine::frameDrawn() {
  if (const ZelvaroNextFrameCallback callback = std::exchange(nextFrame, nullptr))
    callback(nextFrameContext);
}

extern "C" {

ZelvaroEngine* zelvaro_engine_create(const ZelvaroEngineProperties* properties) {
  keepLog();
#ifdef _WIN32
  // The Windows runner is plain Win32: the engine brings Qt's application object, which lives as long as the
  // process (Qt's objects, the module's among them, may need it until the very end).
  if (QCoreApplication::instance() == nullptr) {
    static int argumentCount = 1;
    static char programName[] = "zelvaro";
    static char* arguments[] = {programName, nullptr};
    new QGuiApplication(argumentCount, arguments);
  }
#endif
  if (QCoreApplication::instance() == nullptr) {
    qCWarning(lcEngine) << "the engine needs the application object";
    return nullptr;
  }
  const ZelvaroModuleEntry entry = loadEntry(fromProgramFolder(properties->module_path), properties->entry_point);
  if (entry == nullptr)
    return nullptr;
  auto* engine = new ZelvaroEngine;
  engine->assetsPath = fromProgramFolder(properties->assets_path);
  engine->entry = entry;
  for (size_t i = 0; i < properties->entry_argument_count; ++i)
    engine->arguments.append(QString::fromUtf8(properties->entry_arguments[i]));
  return engine;
}

void zelvaro_engine_destroy(ZelvaroEngine* engine) {
  delete engine;
}

ZelvaroMessenger* zelvaro_engine_get_messenger(ZelvaroEngine* engine) {
  return &engine->messenger;
}

ZelvaroPluginRegistrar* zelvaro_engine_get_plugin_registrar(ZelvaroEngine* engine, const char* plugin_name) {
  std::unique_ptr<ZelvaroPluginRegistrar>& registrar = engine->registrars[plugin_name];
  if (!registrar)
    registrar = std::make_unique<ZelvaroPluginRegistrar>(&engine->messenger);
  return registrar.get();
}

void zelvaro_engine_set_next_frame_callback(ZelvaroEngine* engine, ZelvaroNextFrameCallback callback, void* context) {
  engine->nextFrame = callback;
  engine->nextFrameContext = context;
}

// On Linux Qt finds system fonts through fontconfig, which its GUI library loads: this makes fontconfig read its
// configuration and font folders again if they changed. Qt on Windows follows font changes by itself.
void zelvaro_engine_reload_system_fonts(ZelvaroEngine*) {
#ifndef _WIN32
  using BringUpToDate = int (*)();
  if (const auto bringUpToDate = reinterpret_cast<BringUpToDate>(dlsym(RTLD_DEFAULT, "FcInitBringUptoDate")))
    bringUpToDate();
#endif
}

// The module reaches the media engine directly (it is linked into the module): there is nothing to register.
void zelvaro_webrtc_plugin_register_with_registrar(ZelvaroPluginRegistrar*) {}

ZelvaroMessenger* zelvaro_plugin_registrar_get_messenger(ZelvaroPluginRegistrar* registrar) {
  return registrar->messenger;
}

// Qt writes its messages to the C standard error stream, which follows any reopening by itself.
void zelvaro_resync_output_streams(void) {}
}
