#pragma once

#include <QObject>
#include <QQmlEngine>

#include "settings.h"

namespace zelvaro {

// The process's one Settings, as the screens see it: the stored values with change notification.
class AppSettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString server READ server NOTIFY serverChanged)
  Q_PROPERTY(QString defaultServer READ defaultServer CONSTANT)
  Q_PROPERTY(QString name READ name NOTIFY nameChanged)
  Q_PROPERTY(bool sounds READ sounds WRITE setSounds NOTIFY alertsChanged)
  Q_PROPERTY(bool messageNotifications READ messageNotifications WRITE setMessageNotifications NOTIFY alertsChanged)

 public:
  // Installs the settings the screens use: by the entry before the first screen is created (tests re-install).
  static void install(Settings settings);
  static AppSettings* instance();
  static AppSettings* create(QQmlEngine*, QJSEngine*);

  Settings& settings() { return settings_; }

  QString server() const { return settings_.server(); }
  QString defaultServer() const { return Settings::defaultServer(); }
  QString name() const { return settings_.name(); }
  void setName(const QString& name);
  bool sounds() const { return settings_.alertOn(Settings::Alert::Sounds); }
  void setSounds(bool on) { setAlertOn(Settings::Alert::Sounds, on); }
  bool messageNotifications() const { return settings_.alertOn(Settings::Alert::MessageNotifications); }
  void setMessageNotifications(bool on) { setAlertOn(Settings::Alert::MessageNotifications, on); }

  // Stores an address typed in the server dialog; a blank one changes nothing.
  Q_INVOKABLE void saveServer(const QString& address);
  // The invite link of a meeting on the current server.
  Q_INVOKABLE QString inviteLink(const QString& meetingId) const;

 Q_SIGNALS:
  void serverChanged();
  void nameChanged();
  void alertsChanged();

 private:
  explicit AppSettings(Settings settings) : settings_(std::move(settings)) {}
  void setAlertOn(Settings::Alert alert, bool on);

  Settings settings_;
};

}  // namespace zelvaro
