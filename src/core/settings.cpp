#include "settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "logging.h"
#include "preference_store.h"

namespace zelvaro {

namespace {
const QString serverKey = QStringLiteral("server");
const QString nameKey = QStringLiteral("name");
const QString hostKeysKey = QStringLiteral("hostKeys");

QString deviceKey(media::DeviceRole role) {
  switch (role) {
    case media::DeviceRole::Camera:
      return QStringLiteral("camera");
    case media::DeviceRole::Microphone:
      return QStringLiteral("microphone");
    case media::DeviceRole::Speaker:
      break;
  }
  return QStringLiteral("speaker");
}

QString alertKey(Settings::Alert alert) {
  return alert == Settings::Alert::Sounds ? QStringLiteral("sounds") : QStringLiteral("messageNotifications");
}

using HostKeyMap = QMap<QString, QMap<QString, QString>>;  // server address -> meeting id -> host key

QString normalizedServer(const QString& address) {
  static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
  return address.trimmed().remove(trailingSlashes);
}
}  // namespace

// The "hostKeys" text is a JSON object with one member per server address, each an object of meeting id -> host
// key. The first form was flat, {"<meeting id>": "<host key>"}, naming no server; such a member is taken as a key of
// the server stored at the time of reading: that is the service it was made on, because any write, and any change
// of the server, rewrites every entry in the per-server form first.
struct Settings::StoredHostKeys {
  HostKeyMap keys;
  bool flatEntries = false;  // some entries were of the first form
};

QCoro::Task<Settings> Settings::load() {
  co_return Settings(PreferenceStore::shared());
}

QString Settings::defaultServer() {
  return QStringLiteral(ZELVARO_DEFAULT_SERVER);
}

QString Settings::server() const {
  return store_->text(serverKey).value_or(defaultServer());
}

void Settings::setServer(const QString& address) {
  if (storedHostKeys().flatEntries) {
    // Pinned to the server they were made on before it changes.
    store_->update(hostKeysKey, [stored = server()](const std::optional<QString>& text) {
      return encodeHostKeys(decodeHostKeys(text, stored).keys);
    });
  }
  store_->setText(serverKey, normalizedServer(address));
}

QString Settings::name() const {
  return store_->text(nameKey).value_or(QString());
}

void Settings::setName(const QString& name) {
  store_->setText(nameKey, name.trimmed());
}

QString Settings::device(media::DeviceRole role) const {
  return store_->text(deviceKey(role)).value_or(QString());
}

void Settings::setDevice(media::DeviceRole role, const QString& id) {
  store_->setText(deviceKey(role), id);
}

bool Settings::alertOn(Alert alert) const {
  return store_->text(alertKey(alert)) != QStringLiteral("off");
}

void Settings::setAlertOn(Alert alert, bool on) {
  store_->setText(alertKey(alert), on ? QStringLiteral("on") : QStringLiteral("off"));
}

std::optional<QString> Settings::hostKey(const QString& server, const QString& meetingId) const {
  const QMap<QString, QString> keys = storedHostKeys().keys.value(normalizedServer(server));
  const auto it = keys.constFind(meetingId);
  if (it == keys.cend())
    return std::nullopt;
  return *it;
}

void Settings::setHostKey(const QString& server, const QString& meetingId, const QString& hostKey) {
  store_->update(hostKeysKey, [server = normalizedServer(server), meetingId, hostKey,
                               stored = this->server()](const std::optional<QString>& text) {
    HostKeyMap keys = decodeHostKeys(text, stored).keys;
    keys[server].insert(meetingId, hostKey);
    return encodeHostKeys(keys);
  });
}

Settings::StoredHostKeys Settings::storedHostKeys() const {
  return decodeHostKeys(store_->text(hostKeysKey), server());
}

Settings::StoredHostKeys Settings::decodeHostKeys(const std::optional<QString>& text, const QString& storedServer) {
  StoredHostKeys stored;
  if (!text)
    return stored;
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
  if (!doc.isObject()) {
    qCWarning(lcSettings) << "stored host keys are not a JSON object; treating them as empty";
    return stored;
  }
  // Only counted, never printed: the entries are secrets.
  int skipped = 0;
  QMap<QString, QString> flat;
  const QJsonObject object = doc.object();
  for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
    if (it.value().isString()) {
      flat.insert(it.key(), it.value().toString());
      continue;
    }
    if (!it.value().isObject()) {
      ++skipped;
      continue;
    }
    const QJsonObject ofServer = it.value().toObject();
    for (auto entry = ofServer.constBegin(); entry != ofServer.constEnd(); ++entry) {
      if (entry.value().isString())
        stored.keys[normalizedServer(it.key())].insert(entry.key(), entry.value().toString());
      else
        ++skipped;
    }
  }
  if (!flat.isEmpty()) {
    stored.flatEntries = true;
    QMap<QString, QString>& ofStoredServer = stored.keys[normalizedServer(storedServer)];
    for (auto it = flat.cbegin(); it != flat.cend(); ++it)
      if (!ofStoredServer.contains(it.key()))
        ofStoredServer.insert(it.key(), it.value());
  }
  if (skipped > 0)
    qCWarning(lcSettings) << "left out" << skipped << "stored host keys that are not texts";
  return stored;
}

QString Settings::encodeHostKeys(const HostKeyMap& keys) {
  QJsonObject object;
  for (auto server = keys.cbegin(); server != keys.cend(); ++server) {
    QJsonObject ofServer;
    for (auto it = server->cbegin(); it != server->cend(); ++it)
      ofServer.insert(it.key(), it.value());
    object.insert(server.key(), ofServer);
  }
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

}  // namespace zelvaro
