#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <mutex>

#include "gst_ptr.h"
#include "media_log.h"

Q_LOGGING_CATEGORY(lcMedia, "zelvaro.media")

namespace zelvaro::media::gst {

namespace {

#ifdef Q_OS_WIN
// The Windows program carries its GStreamer plugins in its own folder and keeps its own registry of them, so that
// another GStreamer on the machine neither lends it plugins nor shares its registry. Settings already made (by a
// test, by a developer) stand. Set through GLib, which writes the wide environment it reads: `qputenv` writes the
// narrow one in the ANSI code page, and a folder such as C:\Users\José\… reached GLib mangled (no plugins at all).
void useOwnPlugins() {
  const auto setPath = [](const char* name, const QString& path) {
    g_setenv(name, QDir::toNativeSeparators(path).toUtf8().constData(), TRUE);
  };
  if (qEnvironmentVariableIsEmpty("GST_PLUGIN_SYSTEM_PATH_1_0"))
    setPath("GST_PLUGIN_SYSTEM_PATH_1_0",
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("gstreamer-1.0")));
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (qEnvironmentVariableIsEmpty("GST_REGISTRY_1_0") && QDir().mkpath(cache))
    setPath("GST_REGISTRY_1_0", QDir(cache).filePath(QStringLiteral("gstreamer-registry.bin")));
}
#endif

}  // namespace

void ensureGStreamer() {
  static std::once_flag once;
  std::call_once(once, [] {
#ifdef Q_OS_WIN
    useOwnPlugins();
#endif
    gst_init(nullptr, nullptr);
  });
}

}  // namespace zelvaro::media::gst
