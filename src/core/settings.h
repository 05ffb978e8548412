#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

#include "media.h"

namespace zelvaro {

class PreferenceStore;

// Typed access to what the program remembers between runs: the service address, the display name and the host keys
// of meetings created here, each kept under the address of the service that made it. Reads are synchronous; writes
// return at once and reach the disk in the background, merged with what another program wrote: a host key added there
// stays beside one added here.
class Settings {
 public:
  explicit Settings(PreferenceStore& store) : store_(&store) {}

  // Opens the process-wide preference store (reading it on first use) and wraps it.
  static QCoro::Task<Settings> load();

  static QString defaultServer();  // the service's public address, fixed at build time

  QString server() const;                  // defaultServer() when never set; a stored empty text stays empty
  void setServer(const QString& address);  // trimmed, every trailing "/" removed
  QString name() const;
  void setName(const QString& name);  // trimmed
  // The device chosen last for a role (its id as the device lists give it); empty for the system's default.
  QString device(media::DeviceRole role) const;
  void setDevice(media::DeviceRole role, const QString& id);
  // What tells the user of the meeting while they may not be looking; each on unless turned off.
  enum class Alert { Sounds, MessageNotifications };
  bool alertOn(Alert alert) const;
  void setAlertOn(Alert alert, bool on);
  // The host key of a meeting of the service at `server` (matched as setServer stores addresses), never another's.
  std::optional<QString> hostKey(const QString& server, const QString& meetingId) const;
  void setHostKey(const QString& server, const QString& meetingId, const QString& hostKey);

 private:
  struct StoredHostKeys;
  StoredHostKeys storedHostKeys() const;  // decoded anew each call; warns once when it had to leave entries out
  // The stored text's host keys; entries of the first, flat form are taken as `storedServer`'s.
  static StoredHostKeys decodeHostKeys(const std::optional<QString>& text, const QString& storedServer);
  static QString encodeHostKeys(const QMap<QString, QMap<QString, QString>>& keys);

  PreferenceStore* store_;
};

}  // namespace zelvaro
