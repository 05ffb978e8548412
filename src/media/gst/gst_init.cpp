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
// test, by a developer) stand.
void useOwnPlugins() {
  const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("gstreamer-1.0"));
  if (qEnvironmentVariableIsEmpty("GST_PLUGIN_SYSTEM_PATH_1_0"))
    qputenv("GST_PLUGIN_SYSTEM_PATH_1_0", QDir::toNativeSeparators(folder).toUtf8());
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (qEnvironmentVariableIsEmpty("GST_REGISTRY_1_0") && QDir().mkpath(cache))
    qputenv("GST_REGISTRY_1_0",
            QDir::toNativeSeparators(QDir(cache).filePath(QStringLiteral("gstreamer-registry.bin"))).toUtf8());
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
