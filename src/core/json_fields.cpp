#include "json_fields.h"

#include <cmath>

namespace zelvaro {

std::optional<QString> stringMember(const QJsonObject& object, QLatin1StringView key) {
  const QJsonValue value = object.value(key);
  if (!value.isString())
    return std::nullopt;
  return value.toString();
}

std::optional<bool> boolMember(const QJsonObject& object, QLatin1StringView key) {
  const QJsonValue value = object.value(key);
  if (!value.isBool())
    return std::nullopt;
  return value.toBool();
}

std::optional<qint64> integerMember(const QJsonObject& object, QLatin1StringView key) {
  const QJsonValue value = object.value(key);
  if (!value.isDouble())
    return std::nullopt;
  const double number = value.toDouble();
  // JSON numbers arrive as doubles: only whole numbers within the exactly representable range count as integers.
  if (std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
    return std::nullopt;
  return static_cast<qint64>(number);
}

}  // namespace zelvaro
