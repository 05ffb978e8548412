// The ordered-JSON scanner and encoder: texts the meeting service sent, already accepted by QJsonDocument.
#include "ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "fuzz_support.h"

using namespace zelvaro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::startQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray json = fuzz::bytes(data, size);
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  // The scanner's contract: text QJsonDocument has accepted.
  if (error.error != QJsonParseError::NoError)
    return 0;
  const QJsonObject object = doc.object();
  QStringList keys = object.keys();
  keys << QStringLiteral("absent");
  for (const QString& key : keys) {
    const QStringList names = memberNamesInOrder(json, key);
    const QJsonValue value = object.value(key);
    // The scanner finds the same members as QJsonDocument, duplicates aside.
    const QStringList expected = value.isObject() ? value.toObject().keys() : QStringList();
    fuzz::check(QSet<QString>(names.begin(), names.end()) == QSet<QString>(expected.begin(), expected.end()),
                "memberNamesInOrder names the members QJsonDocument reads");
    // Encoded and read again, every value is the same.
    const QJsonValue decoded = QJsonDocument::fromJson("[" + encodeJsonValue(value) + "]").array().at(0);
    fuzz::check(value.isUndefined() || decoded == value, "encodeJsonValue reads back as the same value");
  }
  OrderedMembers members;
  for (auto it = object.begin(); it != object.end(); ++it)
    members.emplace_back(it.key(), it.value());
  fuzz::check(QJsonDocument::fromJson(encodeOrderedObject(members)).object() == object,
              "encodeOrderedObject reads back as the same object");
  return 0;
}
