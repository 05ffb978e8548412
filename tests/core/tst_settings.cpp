#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "preference_store.h"
#include "settings.h"
#include "test_support.h"

using namespace zelvaro;

class TestSettings : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  QString path() const { return dir.filePath(QStringLiteral("prefs/settings.json")); }

  QJsonObject fileObject() const {
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
      return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }

  void writeFile(const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

 private Q_SLOTS:
  void init() {
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
  }

  void firstRunDefaults() {
    PreferenceStore store(path());
    Settings settings(store);
    QCOMPARE(settings.server(), Settings::defaultServer());
    QVERIFY(Settings::defaultServer().startsWith(QStringLiteral("http")));
    QVERIFY(!Settings::defaultServer().endsWith(QLatin1Char('/')));
    QCOMPARE(settings.name(), QString());
    QCOMPARE(settings.hostKey(QStringLiteral("abc-defg-hij")), std::nullopt);
  }

  void serverIsTrimmedOfBlanksAndTrailingSlashes_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("stored");
    QTest::newRow("blanks and slashes") << "  https://meet.example.org///  "
                                        << "https://meet.example.org";
    QTest::newRow("inner slashes stay") << "https://meet.example.org/a//b/"
                                        << "https://meet.example.org/a//b";
    QTest::newRow("plain") << "http://127.0.0.1:8080"
                           << "http://127.0.0.1:8080";
    QTest::newRow("only slashes") << " // "
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
  }
  void serverIsTrimmedOfBlanksAndTrailingSlashes() {
    QFETCH(QString, input);
    QFETCH(QString, stored);
    PreferenceStore store(path());
    Settings settings(store);
    settings.setServer(input);
    // A stored empty text is returned as it is; only an absent entry gives the default.
    QCOMPARE(settings.server(), stored);
  }

  void nameIsTrimmed() {
    PreferenceStore store(path());
    Settings settings(store);
    settings.setName(QStringLiteral("  Ada Lovelace \t"));
    QCOMPARE(settings.name(), QStringLiteral("Ada Lovelace"));
  }

  void hostKeysReplaceOneAndKeepTheOthers() {
    PreferenceStore store(path());
    Settings settings(store);
    settings.setHostKey(QStringLiteral("aaa-aaaa-aaa"), QStringLiteral("k1"));
    settings.setHostKey(QStringLiteral("bbb-bbbb-bbb"), QStringLiteral("k2"));
    settings.setHostKey(QStringLiteral("aaa-aaaa-aaa"), QStringLiteral("k3"));
    // Seen at once, before anything reached the disk.
    QCOMPARE(settings.hostKey(QStringLiteral("aaa-aaaa-aaa")), QStringLiteral("k3"));
    QCOMPARE(settings.hostKey(QStringLiteral("bbb-bbbb-bbb")), QStringLiteral("k2"));
    QCOMPARE(settings.hostKey(QStringLiteral("ccc-cccc-ccc")), std::nullopt);
  }

  void valuesSurviveARestartAndForeignMembersAreKept() {
    writeFile(R"({"other.app":"keep me","zelvaro.unknown":"also kept"})");
    {
      PreferenceStore store(path());
      Settings settings(store);
      settings.setServer(QStringLiteral("http://127.0.0.1:8080/"));
      settings.setName(QStringLiteral("Grace"));
      settings.setHostKey(QStringLiteral("kpd-wxra-mzt"), QStringLiteral("secret"));
    }
    const QJsonObject file = fileObject();
    QCOMPARE(file.value("zelvaro.server").toString(), QStringLiteral("http://127.0.0.1:8080"));
    QCOMPARE(file.value("zelvaro.name").toString(), QStringLiteral("Grace"));
    QCOMPARE(file.value("zelvaro.hostKeys").toString(), QStringLiteral(R"({"kpd-wxra-mzt":"secret"})"));
    QCOMPARE(file.value("other.app").toString(), QStringLiteral("keep me"));
    QCOMPARE(file.value("zelvaro.unknown").toString(), QStringLiteral("also kept"));

    PreferenceStore reopened(path());
    Settings settings(reopened);
    QCOMPARE(settings.server(), QStringLiteral("http://127.0.0.1:8080"));
    QCOMPARE(settings.name(), QStringLiteral("Grace"));
    QCOMPARE(settings.hostKey(QStringLiteral("kpd-wxra-mzt")), QStringLiteral("secret"));
  }

  void fileIsPrivateToTheUser() {
    PreferenceStore store(path());
    Settings(store).setHostKey(QStringLiteral("kpd-wxra-mzt"), QStringLiteral("secret"));
    store.flush();
    const QFile::Permissions permissions = QFile::permissions(path());
    QVERIFY(permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(!(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
  }

  void quickWritesAllLandInOrder() {
    {
      PreferenceStore store(path());
      Settings settings(store);
      for (int i = 0; i < 200; ++i)
        settings.setHostKey(QStringLiteral("m%1").arg(i), QString::number(i));
      settings.setName(QStringLiteral("last"));
    }
    PreferenceStore reopened(path());
    Settings settings(reopened);
    QCOMPARE(settings.hostKey(QStringLiteral("m0")), QStringLiteral("0"));
    QCOMPARE(settings.hostKey(QStringLiteral("m199")), QStringLiteral("199"));
    QCOMPARE(settings.name(), QStringLiteral("last"));
  }

  void unreadableFileIsSetAsideAndDefaultsUsed_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{\"zelvaro.name\": \"Ada");
    QTest::newRow("JSON array") << QByteArray(R"(["zelvaro.name"])");
  }
  void unreadableFileIsSetAsideAndDefaultsUsed() {
    QFETCH(QByteArray, content);
    writeFile(content);
    {
      PreferenceStore store(path());
      Settings settings(store);
      QCOMPARE(settings.name(), QString());
      QCOMPARE(settings.server(), Settings::defaultServer());
      settings.setName(QStringLiteral("Ada"));
    }
    const QStringList aside =
        QDir(QFileInfo(path()).absolutePath()).entryList({QStringLiteral("settings.json.corrupt-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(QFileInfo(path()).absoluteDir().filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
    QCOMPARE(fileObject().value("zelvaro.name").toString(), QStringLiteral("Ada"));
  }

  void emptyFileMeansNoEntries() {
    writeFile("");
    PreferenceStore store(path());
    QCOMPARE(Settings(store).server(), Settings::defaultServer());
  }

  void malformedHostKeysAreTreatedAsEmptyAndReplaced_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("not JSON") << "{oops";
    QTest::newRow("a list") << R"(["a","b"])";
    QTest::newRow("a value that is not a text") << R"({"aaa-aaaa-aaa":"k","bbb-bbbb-bbb":7})";
  }
  void malformedHostKeysAreTreatedAsEmptyAndReplaced() {
    QFETCH(QString, stored);
    QJsonObject file{{"zelvaro.hostKeys", stored}};
    writeFile(QJsonDocument(file).toJson());
    PreferenceStore store(path());
    Settings settings(store);
    QCOMPARE(settings.hostKey(QStringLiteral("aaa-aaaa-aaa")), std::nullopt);
    settings.setHostKey(QStringLiteral("ccc-cccc-ccc"), QStringLiteral("k2"));
    QCOMPARE(settings.hostKey(QStringLiteral("ccc-cccc-ccc")), QStringLiteral("k2"));
    QCOMPARE(store.text(QStringLiteral("hostKeys")), QStringLiteral(R"({"ccc-cccc-ccc":"k2"})"));
  }

  void loadUsesTheUsersApplicationDataFolder() {
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("xdg")).toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("com.orlathe"));
    QCoreApplication::setApplicationName(QStringLiteral("zelvaro"));
    Settings settings = test::run(Settings::load());
    settings.setName(QStringLiteral("Linus"));
    PreferenceStore::shared().flush();
    const QString expected = dir.filePath(QStringLiteral("xdg/com.orlathe/zelvaro/settings.json"));
    QCOMPARE(PreferenceStore::shared().filePath(), expected);
    QVERIFY(QFile::exists(expected));
  }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
