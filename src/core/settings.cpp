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
}  // namespace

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
  static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
  store_->setText(serverKey, address.trimmed().remove(trailingSlashes));
}

QString Settings::name() const {
  return store_->text(nameKey).value_or(QString());
}

void Settings::setName(const QString& name) {
  store_->setText(nameKey, name.trimmed());
}

std::optional<QString> Settings::hostKey(const QString& meetingId) const {
  const QMap<QString, QString> keys = hostKeys();
  const auto it = keys.constFind(meetingId);
  if (it == keys.cend())
    return std::nullopt;
  return *it;
}

void Settings::setHostKey(const QString& meetingId, const QString& hostKey) {
  QMap<QString, QString> keys = hostKeys();
  keys.insert(meetingId, hostKey);
  QJsonObject object;
  for (auto it = keys.cbegin(); it != keys.cend(); ++it)
    object.insert(it.key(), it.value());
  store_->setText(hostKeysKey, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QMap<QString, QString> Settings::hostKeys() const {
  const QString text = store_->text(hostKeysKey).value_or(QStringLiteral("{}"));
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  QMap<QString, QString> keys;
  if (!doc.isObject()) {
    qCWarning(lcSettings) << "stored host keys are not a JSON object; treating them as empty";
    return keys;
  }
  const QJsonObject object = doc.object();
  for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
    if (!it.value().isString()) {
      qCWarning(lcSettings) << "stored host keys hold a value that is not a text; treating them as empty";
      return {};
    }
    keys.insert(it.key(), it.value().toString());
  }
  return keys;
}

}  // namespace zelvaro
