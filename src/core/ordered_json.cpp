/*
 * Writes JSON objects with their members in a caller-given order, and reads member names back in
 * document order, which QJsonObject cannot do because it sorts its keys. Encoding builds the
 * object text by hand and uses QJsonDocument only to encode each name and value. Reading walks the
 * raw bytes with a small scanner that only finds where values end, and lets QJsonDocument decode
 * the member names. The scanner relies on the text having been accepted as valid JSON beforehand.
 */
#include "ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zelvaro {

namespace {

// A forward-only reader over text that QJsonDocument has already accepted, so it only has to find boundaries.
class Scanner {
 public:
  explicit Scanner(const QByteArray& text) : s_(text) {}

  bool at(char c) {
    skipSpace();
    return pos_ < s_.size() && s_[pos_] == c;
  }
  bool take(char c) {
    if (!at(c))
      return false;
    ++pos_;
    return true;
  }
  QString string() {
    skipSpace();
    const qsizetype start = pos_;
    skipString();
    // Wrapping the raw quoted name in brackets lets QJsonDocument undo its escapes and return the
    // plain name.
    return QJsonDocument::fromJson("[" + s_.mid(start, pos_ - start) + "]").array().at(0).toString();
  }
  void skipValue() {
    skipSpace();
    if (pos_ >= s_.size())
      return;
    if (s_[pos_] == '"')
      return skipString();
    int depth = 0;
    for (; pos_ < s_.size(); ++pos_) {
      const char c = s_[pos_];
      if (c == '"') {
        skipString();
        // skipString leaves pos_ just past the closing quote; stepping back one lets the loop's
        // ++pos_ land there instead of skipping a character.
        --pos_;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        // A closer at depth zero belongs to the enclosing container, so a scalar such as the 5 in
        // 5} stops right before it.
        if (depth == 0)
          return;
        if (--depth == 0) {
          ++pos_;
          return;
        }
      } else if (c == ',' && depth == 0) {
        return;
      }
    }
  }

 private:
  void skipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
  }
  void skipString() {
    for (++pos_; pos_ < s_.size() && s_[pos_] != '"'; ++pos_)
      if (s_[pos_] == '\\')
        ++pos_;
    // Steps over the closing quote; the ++pos_ on a backslash jumps over the escaped character, so
    // an escaped quote does not end the string.
    ++pos_;
  }

  const QByteArray& s_;
  qsizetype pos_ = 0;
};

// Calls `member(name)` with the scanner before each member's value; `member` must consume that value.
template <typename F>
void forEachMember(Scanner& scanner, F member) {
  if (!scanner.take('{'))
    return;
  // Stops at '}' or at anything that is not a member name, so an empty object makes no calls.
  while (!scanner.take('}') && scanner.at('"')) {
    const QString name = scanner.string();
    scanner.take(':');
    member(name);
    scanner.take(',');
  }
}

}  // namespace

QByteArray encodeJsonValue(const QJsonValue& value) {
  const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  // Strips the wrapping array's brackets: ["x"] gives "x".
  return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray encodeOrderedObject(std::initializer_list<std::pair<QString, QJsonValue>> members) {
  return encodeOrderedObject(OrderedMembers(members));
}

QByteArray encodeOrderedObject(const OrderedMembers& members) {
  QByteArray out = "{";
  for (const auto& [name, value] : members) {
    if (out.size() > 1)
      out += ',';
    out += encodeJsonValue(name) + ':' + encodeJsonValue(value);
  }
  return out + '}';
}

QStringList memberNamesInOrder(const QByteArray& json, const QString& key) {
  Scanner scanner(json);
  QStringList names;
  forEachMember(scanner, [&](const QString& name) {
    if (name != key)
      return scanner.skipValue();
    names.clear();  // a repeated member counts as its last occurrence, as QJsonDocument reads it
    if (!scanner.at('{'))
      return scanner.skipValue();
    forEachMember(scanner, [&](const QString& inner) {
      names.append(inner);
      scanner.skipValue();
    });
  });
  return names;
}

}  // namespace zelvaro
