#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace zelvaro::bench {

// The command line of both roles:
//   bench_soak stay  --server URL [--meeting CODE] [--seconds S] [--interval I]
//   bench_soak churn --server URL --meeting CODE --person NAME [--seconds S] [--cycle C] [--offset O]
//                    [--max-cycles N] [--quiet FROM:UNTIL,...] [--linger L]
struct Options {
  QString role;  // "stay" (the measured client) or "churn"
  QString server;
  QString meeting;  // stay: a new meeting when empty
  QString name;
  int seconds = 1800;  // stay: time in the meeting; churn: the churn period
  int interval = 30;   // stay: seconds between samples
  int cycle = 30;      // churn: seconds from one join to the next
  int offset = 0;      // churn: seconds before the first join
  int maxCycles = 0;   // churn: 0 for as many as the period holds
  // churn: windows (seconds from the start) in which this churner is never in the meeting, so that the measured
  // client can be read alone at set times
  std::vector<std::pair<int, int>> quiet;
  // churn: seconds the process stays, idle, after the period (until a stop signal): while it runs, the libraries it
  // shares with the measured client keep splitting the same way, so the measured client's PSS compares
  int linger = 0;
};

// The options, or none after printing why the arguments do not make a run.
std::optional<Options> parseOptions(const QStringList& arguments);

}  // namespace zelvaro::bench
