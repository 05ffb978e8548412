#include "main.h"

#include <QLocale>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>

#include "app_settings.h"
#include "launch_request.h"
#include "link_handler.h"
#include "logging.h"
#include "settings.h"
#include "termination_signals.h"
#include "theme.h"

namespace zelvaro {

namespace {
const QUrl rootView(QStringLiteral("qrc:/qt-project.org/imports/Zelvaro/screens/ZelvaroApp.qml"));

// Settings::load does not wait on anything: it opens the store and reads the file synchronously.
Settings loadSettings() {
  std::optional<Settings> loaded;
  [](std::optional<Settings>* out) -> QCoro::Task<> { out->emplace(co_await Settings::load()); }(&loaded);
  return *loaded;
}
}  // namespace

void prepareToolkit() {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QQuickStyle::setStyle(QStringLiteral("Material"));
  // Popups and dialogs take the style's global defaults, not the root item's attached colours.
  const Theme theme = buildTheme();
  qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Light");
  qputenv("QT_QUICK_CONTROLS_MATERIAL_PRIMARY", theme.primary.name().toLatin1());
  qputenv("QT_QUICK_CONTROLS_MATERIAL_ACCENT", theme.primary.name().toLatin1());
  qputenv("QT_QUICK_CONTROLS_MATERIAL_BACKGROUND", theme.background.name().toLatin1());
  qputenv("QT_QUICK_CONTROLS_MATERIAL_FOREGROUND", theme.ink.name().toLatin1());
}

bool appMain(QQuickView& view, const QStringList& arguments) {
  quitOnTerminationSignals();
  registerLinkHandler();
  prepareToolkit();
  AppSettings::install(loadSettings());
  setLaunchRequest(launchRequestFrom(arguments));
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.setSource(rootView);
  if (view.status() != QQuickView::Ready) {
    for (const QQmlError& error : view.errors())
      qCCritical(lcCore) << error.toString();
    return false;
  }
  return true;
}

}  // namespace zelvaro
