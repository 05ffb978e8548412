#include "app_settings.h"

#include "meeting_code.h"

namespace zelvaro {

namespace {
AppSettings* installed = nullptr;
}

void AppSettings::install(Settings settings) {
  if (!installed) {
    installed = new AppSettings(std::move(settings));
    return;
  }
  // The engine keeps the instance it was given: swap what it wraps and tell the screens.
  installed->settings_ = std::move(settings);
  Q_EMIT installed->serverChanged();
  Q_EMIT installed->nameChanged();
  Q_EMIT installed->alertsChanged();
}

AppSettings* AppSettings::instance() {
  return installed;
}

AppSettings* AppSettings::create(QQmlEngine*, QJSEngine*) {
  // The engine must not take ownership: the settings outlive every engine of the process.
  QJSEngine::setObjectOwnership(installed, QJSEngine::CppOwnership);
  return installed;
}

void AppSettings::setName(const QString& name) {
  settings_.setName(name);
  Q_EMIT nameChanged();
}

void AppSettings::setAlertOn(Settings::Alert alert, bool on) {
  if (settings_.alertOn(alert) == on)
    return;
  settings_.setAlertOn(alert, on);
  Q_EMIT alertsChanged();
}

void AppSettings::saveServer(const QString& address) {
  if (address.trimmed().isEmpty())
    return;
  settings_.setServer(address);
  Q_EMIT serverChanged();
}

QString AppSettings::inviteLink(const QString& meetingId) const {
  return zelvaro::inviteLink(server(), meetingId);
}

}  // namespace zelvaro
