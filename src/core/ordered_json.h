#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <utility>
#include <vector>

namespace zelvaro {

// QJsonObject sorts its members; the wire formats here fix the order of members, so these keep it.

// An object's members in the order they go on the wire.
using OrderedMembers = std::vector<std::pair<QString, QJsonValue>>;

// Encodes an object with its members in the given order, as compact JSON.
QByteArray encodeOrderedObject(std::initializer_list<std::pair<QString, QJsonValue>> members);
QByteArray encodeOrderedObject(const OrderedMembers& members);

// One value as compact JSON text.
QByteArray encodeJsonValue(const QJsonValue& value);

// The member names of the object held by the top-level member `key` of `json`, in document order; empty when the
// text is not an object or that member is not an object. `json` must already be valid JSON.
QStringList memberNamesInOrder(const QByteArray& json, const QString& key);

}  // namespace zelvaro
