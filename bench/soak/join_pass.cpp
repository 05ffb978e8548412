/*
 * Builds Meeting pass fetchers that hold the join arguments by value. Each call asks Api::join
 * afresh, with no passcode and the optional host key.
 */
#include "join_pass.h"

#include "api.h"

namespace zelvaro::bench {

namespace {

QCoro::Task<JoinPass> fetchPass(QString server, QString code, QString name, std::optional<QString> hostKey) {
  const Api api(server);
  const QString noPasscode;
  co_return co_await api.join(code, name, hostKey, noPasscode);
}

}  // namespace

Meeting::PassFetcher passFor(QString server, QString code, QString name, std::optional<QString> hostKey) {
  return [server, code, name, hostKey] { return fetchPass(server, code, name, hostKey); };
}

}  // namespace zelvaro::bench
