#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace zelvaro {

// Typed reads of a JSON object's members: none when the member is missing or of another type.
std::optional<QString> stringMember(const QJsonObject& object, QLatin1StringView key);
std::optional<bool> boolMember(const QJsonObject& object, QLatin1StringView key);
std::optional<qint64> integerMember(const QJsonObject& object, QLatin1StringView key);

}  // namespace zelvaro
