/*
 * Tests memberNamesInOrder and encodeOrderedObject. A seeded RandomJson writes object text by
 * hand, so the order of member names in the text is known. The order test checks across 500 seeds
 * that the names of the top-level errors object come back in that order, with Qt's parser
 * confirming each text is valid JSON. Data rows cover inputs that yield no names, and an encoding
 * test checks that member order and escaping are preserved.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

#include "ordered_json.h"

using namespace zelvaro;

namespace {

// A random JSON value of limited depth whose text is written by hand, so member order is the generator's.
class RandomJson {
 public:
  explicit RandomJson(quint32 seed) : random_(seed) {}

  QString name() {
    // The alphabet mixes JSON punctuation, quote, backslash, space, newline and non-ASCII
    // characters; names are 0 to 5 characters long, so they can be empty and can repeat.
    static const QString alphabet = QStringLiteral("ab\"\\/{}[],: \u00e9\u4e2d\U0001F600\n");
    QString text;
    const int length = int(random_.bounded(6));
    for (int i = 0; i < length; ++i)
      text += alphabet.mid(int(random_.bounded(alphabet.size())), 1);
    return text;
  }

  QByteArray string(const QString& text) {
    // Qt does the escaping: wrapping the text in an array and cutting off the brackets leaves only
    // the quoted string, e.g. ["a\""] becomes "a\"".
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
  }

  QByteArray value(int depth) {
    // At depth 0 only cases 0 to 3 are drawn, so nesting always ends; numbers run from -1000.5e1
    // to 999.5e1 to exercise exponent forms.
    switch (random_.bounded(depth > 0 ? 6 : 4)) {
      case 0:
        return "null";
      case 1:
        return QByteArray::number(random_.bounded(2000) - 1000) + ".5e1";
      case 2:
        return string(name());
      case 3:
        return random_.bounded(2) ? "true" : "false";
      case 4:
        return object(depth - 1, nullptr);
      default: {
        QByteArray out = "[";
        const int count = int(random_.bounded(4));
        for (int i = 0; i < count; ++i)
          out += (i ? ", " : "") + value(depth - 1);
        return out + "]";
      }
    }
  }

  // An object with distinct member names; their order goes to `names` when asked for.
  QByteArray object(int depth, QStringList* names) {
    QByteArray out = "{ ";
    QStringList used;
    const int count = int(random_.bounded(5));
    for (int i = 0; i < count; ++i) {
      QString key = name();
      // Repeated names are skipped, so an object may hold fewer members than were drawn, and the
      // recorded order matches what is written.
      if (used.contains(key))
        continue;
      used << key;
      // Spaces and newlines around separators check that whitespace between tokens is tolerated.
      out += (used.size() > 1 ? " ,\n" : "") + string(key) + " : " + value(depth);
    }
    if (names)
      *names = used;
    return out + " }";
  }

 private:
  QRandomGenerator random_;
};

}  // namespace

class TestOrderedJson : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The error bodies of the service are outside input: whatever valid JSON arrives, the names come back in wire order.
  void namesComeBackInWireOrder() {
    for (quint32 seed = 1; seed <= 500; ++seed) {
      RandomJson random(seed);
      QStringList expected;
      const QByteArray before = random.object(2, nullptr);
      const QByteArray errors = random.object(2, &expected);
      const QByteArray after = random.object(2, nullptr);
      // errors sits between two other members, so nested content before and after it must be
      // skipped.
      const QByteArray text = "{\"before\":" + before + ",\"errors\":" + errors + ",\"after\":" + after + "}";
      QJsonParseError error;
      QJsonDocument::fromJson(text, &error);
      QVERIFY2(error.error == QJsonParseError::NoError, text.constData());
      QCOMPARE(memberNamesInOrder(text, QStringLiteral("errors")), expected);
    }
  }

  void notAnObjectGivesNoNames_data() {
    QTest::addColumn<QByteArray>("text");
    // Each row lacks a top-level errors object: the root is a list, errors is a list, the key is
    // misspelt, or errors is only nested deeper; every row must give an empty list.
    QTest::newRow("list") << QByteArray(R"([{"errors":{"a":1}}])");
    QTest::newRow("errors is a list") << QByteArray(R"({"errors":["a"]})");
    QTest::newRow("no errors") << QByteArray(R"({"error":{"a":1}})");
    QTest::newRow("nested deeper only") << QByteArray(R"({"x":{"errors":{"a":1}}})");
  }
  void notAnObjectGivesNoNames() {
    QFETCH(QByteArray, text);
    QCOMPARE(memberNamesInOrder(text, QStringLiteral("errors")), QStringList());
  }

  void encodedObjectsKeepTheirOrder() {
    // The names stay in the given order rather than sorted as QJsonObject would keep them, and the
    // quote in m"q is escaped.
    QCOMPARE(encodeOrderedObject({{QStringLiteral("z"), 1},
                                  {QStringLiteral("a"), QJsonValue()},
                                  {QStringLiteral("m\"q"), QJsonArray{true}}}),
             QByteArray("{\"z\":1,\"a\":null,\"m\\\"q\":[true]}"));
  }
};

QTEST_GUILESS_MAIN(TestOrderedJson)
#include "tst_ordered_json.moc"
