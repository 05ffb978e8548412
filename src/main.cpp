#include "main.h"

#include <QLocale>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>
#include <cstdio>
#include <cstdlib>

#include "app_settings.h"
#include "launch_request.h"
#include "link_handler.h"
#include "logging.h"
#include "main_window.h"
#include "preference_store.h"
#include "settings.h"
#include "single_instance.h"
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

// Hands the arguments to the program already running for this user and settings file and ends this start; otherwise
// this start is the one running, and later starts' arguments raise its window and go to the home screen.
void becomeTheOneInstance(QQuickView& view, const QStringList& arguments) {
  auto* instance = new SingleInstance(SingleInstance::placeFor(PreferenceStore::defaultFilePath()), &view);
  if (instance->handOffOrListen(arguments)) {
    qCInfo(lcCore) << "handed over to the Zelvaro already running";
    // No window has shown and nothing of this start is worth keeping: it ends without the engine's teardown.
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
  }
  QObject::connect(instance, &SingleInstance::argumentsReceived, &view, [&view](const QStringList& later) {
    qCInfo(lcCore) << "a later start handed over" << later.size() << "argument(s)";
    raiseMainWindow(view);
    setLaunchRequest(launchRequestFrom(later));
  });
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
  becomeTheOneInstance(view, arguments);
  quitOnTerminationSignals();
  registerLinkHandler();
  prepareToolkit();
  AppSettings::install(loadSettings());
  setLaunchRequest(launchRequestFrom(arguments));
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.setSource(rootView);
  keepMainWindowTitled(view);
  if (view.status() != QQuickView::Ready) {
    for (const QQmlError& error : view.errors())
      qCCritical(lcCore) << error.toString();
    return false;
  }
  return true;
}

}  // namespace zelvaro
