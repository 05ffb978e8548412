#include "main.h"

#include <QLocale>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>

#include "app_settings.h"
#include "logging.h"
#include "settings.h"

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

bool appMain(QQuickView& view, const QStringList&) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QQuickStyle::setStyle(QStringLiteral("Material"));
  AppSettings::install(loadSettings());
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
