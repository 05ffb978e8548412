// The exported entry of the application module library (data/app.so), through which the engine runs it.
#include <QQuickView>
#include <QtQml/QQmlExtensionPlugin>
#include <type_traits>

#include "main.h"
#include "media_services.h"
#include "zelvaro_module.h"

// Every static QML module the application links is imported here, where the library is linked.
Q_IMPORT_QML_PLUGIN(ZelvaroPlugin)

extern "C" Q_DECL_EXPORT bool zelvaro_module_main(QQuickView* view, const QStringList* arguments) {
  zelvaro::installMediaServices();
  return zelvaro::appMain(*view, *arguments);
}

static_assert(std::is_same_v<decltype(&zelvaro_module_main), ZelvaroModuleEntry>);
