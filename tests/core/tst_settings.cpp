/*
 * Checks how Settings keeps its values through a PreferenceStore backed by one JSON file in a
 * temporary folder. It covers normalised server addresses and names, meeting keys grouped per
 * server, and persistence across a reopen. It also covers owner-only permissions, merging saves
 * from two stores on one file, setting aside unreadable files, recovering from malformed or flat
 * key data, and running without a folder. Each test builds a fresh store and Settings on path(),
 * which init empties beforehand. Tests then read the disk back through fileObject or a second
 * store, after ending a scope or calling flush.
 */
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
using zelvaro::test::LogCapture;

namespace {

// Both addresses are already in the form setServer stores (no outer blanks, no trailing slash), so
// they can be compared directly with stored text and used as map keys.
const QString serverA = QStringLiteral("http://127.0.0.1:8080");
const QString serverB = QStringLiteral("https://meet.example.org");

}  // namespace

class TestSettings : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  // The prefs subfolder does not exist after init, so a store writing here has to create it;
  // writeFile creates it itself when staging content.
  QString path() const { return dir.filePath(QStringLiteral("prefs/settings.json")); }

  // Parses the file as it is on disk; a missing file, unparsable text or a JSON array all yield an
  // empty object, so value() lookups then return undefined.
  QJsonObject fileObject() const {
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
      return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }

  // Writes raw bytes straight to the file without going through any store, to stage foreign
  // members, corrupt text or older formats before a store opens it.
  void writeFile(const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

 private Q_SLOTS:
  // Runs before every test: wipes the temporary folder and recreates it empty, so no settings file
  // or set-aside copy carries over from the previous test.
  void init() {
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
  }

  // With no file at all, server falls back to defaultServer, which must look like an address
  // without a trailing slash so it matches the normalised stored form; name is empty and no key
  // exists.
  void firstRunDefaults() {
    PreferenceStore store(path());
    Settings settings(store);
    QCOMPARE(settings.server(), Settings::defaultServer());
    QVERIFY(Settings::defaultServer().startsWith(QStringLiteral("http")));
    QVERIFY(!Settings::defaultServer().endsWith(QLatin1Char('/')));
    QCOMPARE(settings.name(), QString());
    QCOMPARE(settings.hostKey(Settings::defaultServer(), QStringLiteral("abc-defg-hij")), std::nullopt);
  }

  // Trimming removes outer whitespace and then every trailing slash, but keeps slashes inside the
  // path; e.g. " // " trims to "//" and then to an empty text.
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

  // Tabs count as blanks as well as spaces at both ends; the inner space is kept.
  void nameIsTrimmed() {
    PreferenceStore store(path());
    Settings settings(store);
    settings.setName(QStringLiteral("  Ada Lovelace \t"));
    QCOMPARE(settings.name(), QStringLiteral("Ada Lovelace"));
  }

  // Writing a code again on the same server replaces only that entry, the other code stays, and an
  // unknown code gives nullopt rather than an empty text.
  void hostKeysReplaceOneAndKeepTheOthers() {
    PreferenceStore store(path());
    Settings settings(store);
    settings.setHostKey(serverA, QStringLiteral("aaa-aaaa-aaa"), QStringLiteral("k1"));
    settings.setHostKey(serverA, QStringLiteral("bbb-bbbb-bbb"), QStringLiteral("k2"));
    settings.setHostKey(serverA, QStringLiteral("aaa-aaaa-aaa"), QStringLiteral("k3"));
    // Seen at once, before anything reached the disk.
    QCOMPARE(settings.hostKey(serverA, QStringLiteral("aaa-aaaa-aaa")), QStringLiteral("k3"));
    QCOMPARE(settings.hostKey(serverA, QStringLiteral("bbb-bbbb-bbb")), QStringLiteral("k2"));
    QCOMPARE(settings.hostKey(serverA, QStringLiteral("ccc-cccc-ccc")), std::nullopt);
  }

  // A key goes only to the service it came from; addresses match as setServer stores them.
  void hostKeysBelongToTheirServer_data() {
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the same address") << serverA << "key-of-a";
    QTest::newRow("with blanks and trailing slashes") << " " + serverA + "// "
                                                      << "key-of-a";
    QTest::newRow("the other server") << serverB << "key-of-b";
    // A different port is a different server, so nothing is found.
    QTest::newRow("a third server") << "http://127.0.0.1:9090"
                                    << "";
    // Matching is on the whole normalised address, so a longer path on the same host counts as
    // another server.
    QTest::newRow("another path on the same host") << serverA + "/other"
                                                   << "";
  }
  void hostKeysBelongToTheirServer() {
    QFETCH(QString, asked);
    QFETCH(QString, expected);
    PreferenceStore store(path());
    Settings settings(store);
    // serverA is stored with a trailing slash that normalisation drops, so the rows asking for
    // plain serverA still match it.
    settings.setHostKey(serverA + "/", QStringLiteral("aaa-aaaa-aaa"), QStringLiteral("key-of-a"));
    settings.setHostKey(serverB, QStringLiteral("aaa-aaaa-aaa"), QStringLiteral("key-of-b"));
    const std::optional<QString> key = settings.hostKey(asked, QStringLiteral("aaa-aaaa-aaa"));
    QCOMPARE(key.value_or(QString()), expected);
    // An absent key must come back as nullopt, not as an empty text, so both the text and
    // has_value are checked.
    QCOMPARE(key.has_value(), !expected.isEmpty());
  }

  void valuesSurviveARestartAndForeignMembersAreKept() {
    // One foreign member belongs to another program and one shares the settings prefix but is
    // unknown; both must survive the rewrite.
    writeFile(R"({"other.app":"keep me","zelvaro.unknown":"also kept"})");
    {
      PreferenceStore store(path());
      Settings settings(store);
      settings.setServer(QStringLiteral("http://127.0.0.1:8080/"));
      settings.setName(QStringLiteral("Grace"));
      settings.setHostKey(serverA, QStringLiteral("kpd-wxra-mzt"), QStringLiteral("secret"));
    }
    const QJsonObject file = fileObject();
    QCOMPARE(file.value("zelvaro.server").toString(), QStringLiteral("http://127.0.0.1:8080"));
    QCOMPARE(file.value("zelvaro.name").toString(), QStringLiteral("Grace"));
    // The key map is stored as one compact JSON text inside a string member, keyed by normalised
    // server and then by code; comparing the exact text pins both the nesting and the dropped
    // trailing slash.
    QCOMPARE(file.value("zelvaro.hostKeys").toString(),
             QStringLiteral("{\"http://127.0.0.1:8080\":{\"kpd-wxra-mzt\":\"secret\"}}"));
    QCOMPARE(file.value("other.app").toString(), QStringLiteral("keep me"));
    QCOMPARE(file.value("zelvaro.unknown").toString(), QStringLiteral("also kept"));

    // A second store on the same path reads the values back, proving the file and not memory
    // carries them.
    PreferenceStore reopened(path());
    Settings settings(reopened);
    QCOMPARE(settings.server(), QStringLiteral("http://127.0.0.1:8080"));
    QCOMPARE(settings.name(), QStringLiteral("Grace"));
    QCOMPARE(settings.hostKey(serverA, QStringLiteral("kpd-wxra-mzt")), QStringLiteral("secret"));
  }

  // Because the file holds meeting keys, it must be readable and writable by its owner and by
  // nobody in the group or others.
  void fileIsPrivateToTheUser() {
    PreferenceStore store(path());
    // A temporary Settings is enough: the value lands in the store, which outlives it and is
    // flushed next.
    Settings(store).setHostKey(serverA, QStringLiteral("kpd-wxra-mzt"), QStringLiteral("secret"));
    store.flush();
    const QFile::Permissions permissions = QFile::permissions(path());
    QVERIFY(permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(!(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
  }

  // Two hundred rapid writes and then a name change, all before the store closes; the reopen must
  // see the first, the last and the name, so no queued write may be lost.
  void quickWritesAllLandInOrder() {
    {
      PreferenceStore store(path());
      Settings settings(store);
      for (int i = 0; i < 200; ++i)
        settings.setHostKey(serverA, QStringLiteral("m%1").arg(i), QString::number(i));
      settings.setName(QStringLiteral("last"));
    }
    PreferenceStore reopened(path());
    Settings settings(reopened);
    QCOMPARE(settings.hostKey(serverA, QStringLiteral("m0")), QStringLiteral("0"));
    QCOMPARE(settings.hostKey(serverA, QStringLiteral("m199")), QStringLiteral("199"));
    QCOMPARE(settings.name(), QStringLiteral("last"));
  }

  // Two programs on one file, each writing from its own memory: what one saved is not lost when the other saves.
  void twoProgramsOnOneFileKeepEachOthersWrites() {
    // The file starts with a server and a member owned by another tool.
    writeFile(QJsonDocument(QJsonObject{{"zelvaro.server", serverA}, {"other.tool", 1}}).toJson());
    {
      // Two stores on one path stand for two programs, each holding its own copy of the values.
      PreferenceStore first(path());
      PreferenceStore second(path());
      Settings one(first);
      Settings two(second);
      one.setHostKey(serverA, QStringLiteral("aaa-aaaa-aaa"), QStringLiteral("k1"));
      // first saves k1; second then saves its name and k2 without having been told of k1, so its
      // save has to merge with the file rather than overwrite it.
      first.flush();
      two.setName(QStringLiteral("Ada"));
      two.setHostKey(serverA, QStringLiteral("bbb-bbbb-bbb"), QStringLiteral("k2"));
      second.flush();
      // first saves again only at destruction, holding neither the name nor k2; the final file
      // must still contain every write from both.
      one.setDevice(media::DeviceRole::Camera, QStringLiteral("cam-1"));
      one.setServer(serverB);
    }
    PreferenceStore reopened(path());
    Settings settings(reopened);
    QCOMPARE(settings.name(), QStringLiteral("Ada"));
    QCOMPARE(settings.server(), serverB);
    QCOMPARE(settings.device(media::DeviceRole::Camera), QStringLiteral("cam-1"));
    QCOMPARE(settings.hostKey(serverA, QStringLiteral("aaa-aaaa-aaa")), QStringLiteral("k1"));
    QCOMPARE(settings.hostKey(serverA, QStringLiteral("bbb-bbbb-bbb")), QStringLiteral("k2"));
    // The other tool's member passes unchanged through all three saves.
    QCOMPARE(fileObject().value(QStringLiteral("other.tool")), QJsonValue(1));
  }

  // The file went bad after it was opened: the write puts back what this program holds rather than losing it all.
  void aFileGoneBadIsReplacedByWhatIsHeld() {
    PreferenceStore store(path());
    Settings settings(store);
    settings.setName(QStringLiteral("Ada"));
    store.flush();
    // The file is corrupted behind the store's back after a successful flush.
    writeFile("{ not json");
    settings.setDevice(media::DeviceRole::Microphone, QStringLiteral("mic-1"));
    // This flush meets text it cannot parse and writes out what the store holds, so the earlier
    // name returns beside the new microphone entry.
    store.flush();
    QCOMPARE(fileObject().value(QStringLiteral("zelvaro.name")), QJsonValue(QStringLiteral("Ada")));
    QCOMPARE(fileObject().value(QStringLiteral("zelvaro.microphone")), QJsonValue(QStringLiteral("mic-1")));
  }

  void unreadableFileIsSetAsideAndDefaultsUsed_data() {
    QTest::addColumn<QByteArray>("content");
    // Both broken text and valid JSON that is not an object count as unreadable.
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
    // The original bytes must be kept, byte for byte, in exactly one sibling file named
    // settings.json.corrupt-<suffix>, and a fresh file must carry the new name.
    const QStringList aside =
        QDir(QFileInfo(path()).absolutePath()).entryList({QStringLiteral("settings.json.corrupt-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(QFileInfo(path()).absoluteDir().filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
    QCOMPARE(fileObject().value("zelvaro.name").toString(), QStringLiteral("Ada"));
  }

  // A zero-byte file is read as holding no entries, so server falls back to the default.
  void emptyFileMeansNoEntries() {
    writeFile("");
    PreferenceStore store(path());
    QCOMPARE(Settings(store).server(), Settings::defaultServer());
  }

  // What cannot be read is left out with one warning that names no key; the next write keeps what could be read.
  void malformedHostKeysKeepWhatCanBeRead_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("kept");  // the key still found for "aaa-aaaa-aaa" on serverA, or empty
    QTest::addColumn<QString>("written");
    // Expected stored texts after writing ccc-cccc-ccc as k2 on serverA: when nothing could be
    // read only the new key appears; otherwise the readable aaa-aaaa-aaa key is kept beside it.
    const QString onlyNew = QString::fromUtf8("{\"http://127.0.0.1:8080\":{\"ccc-cccc-ccc\":\"k2\"}}");
    const QString keptAndNew =
        QString::fromUtf8("{\"http://127.0.0.1:8080\":{\"aaa-aaaa-aaa\":\"hk-secret\",\"ccc-cccc-ccc\":\"k2\"}}");
    QTest::newRow("not JSON") << "{oops"
                              << "" << onlyNew;
    QTest::newRow("a list") << R"(["a","b"])"
                            << "" << onlyNew;
    // Flat form without servers: the text entry is taken as serverA's, the stored server, and the
    // number is dropped.
    QTest::newRow("a value that is not a text") << R"({"aaa-aaaa-aaa":"hk-secret","bbb-bbbb-bbb":7})"
                                                << "hk-secret" << keptAndNew;
    // Per-server form with a null entry and a server mapped to a list: only text entries survive,
    // and the list-valued server disappears from the rewrite.
    QTest::newRow("a server's value that is not a text")
        << "{\"http://127.0.0.1:8080\":{\"aaa-aaaa-aaa\":\"hk-secret\",\"bbb-bbbb-bbb\":null},\"https://x\":[]}"
        << "hk-secret" << keptAndNew;
  }
  void malformedHostKeysKeepWhatCanBeRead() {
    QFETCH(QString, stored);
    QFETCH(QString, kept);
    QFETCH(QString, written);
    QJsonObject file{{"zelvaro.server", serverA}, {"zelvaro.hostKeys", stored}};
    writeFile(QJsonDocument(file).toJson());
    PreferenceStore store(path());
    Settings settings(store);
    std::optional<QString> found;
    {
      // Reading the malformed map must log exactly one warning, and that warning must not contain
      // the stored key value.
      LogCapture log;
      found = settings.hostKey(serverA, QStringLiteral("aaa-aaaa-aaa"));
      QCOMPARE(log.messages().size(), 1);
      QVERIFY2(!log.messages().first().contains(QLatin1StringView("hk-secret")), qPrintable(log.messages().first()));
    }
    QCOMPARE(found.value_or(QString()), kept);
    settings.setHostKey(serverA, QStringLiteral("ccc-cccc-ccc"), QStringLiteral("k2"));
    QCOMPARE(settings.hostKey(serverA, QStringLiteral("ccc-cccc-ccc")), QStringLiteral("k2"));
    // store.text takes the name without the prefix the file shows, so the store adds that prefix
    // itself.
    QCOMPARE(store.text(QStringLiteral("hostKeys")), written);
  }

  // The first form named no server: its keys count for the server stored with them, and the next write of a key or
  // of the server rewrites them under that server, every one kept.
  void flatHostKeysStayWithTheStoredServer_data() {
    QTest::addColumn<bool>("serverChangesFirst");
    QTest::newRow("a key is written") << false;
    QTest::newRow("the server changes") << true;
  }
  void flatHostKeysStayWithTheStoredServer() {
    QFETCH(bool, serverChangesFirst);
    QJsonObject file{{"zelvaro.server", serverA}, {"zelvaro.hostKeys", R"({"aaa-aaaa-aaa":"k1","bbb-bbbb-bbb":"k2"})"}};
    writeFile(QJsonDocument(file).toJson());
    PreferenceStore store(path());
    Settings settings(store);
    // The flat map is attributed to the stored server, and the lookup normalises serverA plus a
    // slash; another server sees none of those keys.
    QCOMPARE(settings.hostKey(serverA + "/", QStringLiteral("aaa-aaaa-aaa")), QStringLiteral("k1"));
    QCOMPARE(settings.hostKey(serverB, QStringLiteral("aaa-aaaa-aaa")), std::nullopt);
    // Whether the server changes first or a key for another server is written first, the flat keys
    // must be moved under serverA before anything else, so they are never reattributed to serverB.
    if (serverChangesFirst)
      settings.setServer(serverB);
    settings.setHostKey(serverB, QStringLiteral("ccc-cccc-ccc"), QStringLiteral("k3"));
    const QString perServer = QString::fromUtf8(
        "{\"http://127.0.0.1:8080\":{\"aaa-aaaa-aaa\":\"k1\",\"bbb-bbbb-bbb\":\"k2\"},"
        "\"https://meet.example.org\":{\"ccc-cccc-ccc\":\"k3\"}}");
    // Both rows end in the same per-server text, with serverA's two keys kept and serverB holding
    // only the new one.
    QCOMPARE(store.text(QStringLiteral("hostKeys")), perServer);
    QCOMPARE(settings.hostKey(serverA, QStringLiteral("bbb-bbbb-bbb")), QStringLiteral("k2"));
    QCOMPARE(settings.hostKey(serverB, QStringLiteral("bbb-bbbb-bbb")), std::nullopt);
  }

  void withoutAFolderValuesLastTheRunAndNothingIsWritten() {
    LogCapture log;
    const QString working = QDir::currentPath();
    // The working folder is switched to the temporary one so that any relative write would show up
    // there and fail the emptiness check.
    QDir::setCurrent(dir.path());
    {
      // An empty path means there is no settings folder: values live only in memory for the run.
      PreferenceStore store{QString()};
      store.setText(QStringLiteral("name"), QStringLiteral("Ada"));
      QCOMPARE(store.text(QStringLiteral("name")), QStringLiteral("Ada"));
      store.flush();
    }
    QDir::setCurrent(working);
    // Nothing may be written, and a warning naming the missing folder must have been logged.
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(log.messages().join(u'\n').contains(QStringLiteral("no settings folder")));
  }

  void loadUsesTheUsersApplicationDataFolder() {
    // Points the per-user data folder into the temporary folder, so the shared store resolves to
    // <data>/<organisation>/<application>/settings.json.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("xdg")).toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("com.orlathe"));
    QCoreApplication::setApplicationName(QStringLiteral("zelvaro"));
    // load is a coroutine task; test::run drives it to completion and returns a Settings bound to
    // the shared store, which is then flushed to make the file appear.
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
