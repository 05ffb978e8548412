/*
 * Reads process figures from Linux /proc. treePids scans every numeric directory once and builds a
 * parent-to-children map from each stat file. It then walks that map depth-first from the root.
 * cpuTicks and memoryKb read the stat, status and smaps_rollup files of the pids it returned. Each
 * call reads /proc afresh, so a process that exits between the scan and a later read gives no stat
 * entry or zero kB fields.
 */
#include "proc_tree.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <optional>

namespace zelvaro::bench {

namespace {

struct Stat {
  pid_t parent = 0;
  long long ticks = 0;
};

QByteArray readProc(pid_t pid, const char* name) {
  QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1StringView(name)));
  // /proc files report a size of zero: read until the end instead of by size.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<Stat> readStat(pid_t pid) {
  const QByteArray text = readProc(pid, "stat");
  // The command name may hold spaces and parentheses: the fields start after the last ')'.
  const qsizetype close = text.lastIndexOf(')');
  if (close < 0)
    return std::nullopt;
  // Skipping ") " makes the state the first field. For "12 (a (b)) S 1 …", fields[0] is "S" and
  // fields[1] is the parent "1".
  const QList<QByteArray> fields = text.mid(close + 2).split(' ');
  // After the name: state, ppid, ... utime is the 12th and stime the 13th of these.
  if (fields.size() < 13)
    return std::nullopt;
  // utime and stime are summed into a single tick count.
  return Stat{pid_t(fields.at(1).toLong()), fields.at(11).toLongLong() + fields.at(12).toLongLong()};
}

long long kbField(pid_t pid, const char* file, const char* field) {
  const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB").arg(QLatin1StringView(field)),
                                QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = line.match(QString::fromLatin1(readProc(pid, file)));
  // A missing line or unreadable file counts as zero, for example smaps_rollup of a process
  // already gone.
  return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

}  // namespace

std::vector<pid_t> treePids(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  bool rootAlive = false;
  for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const pid_t pid = name.toInt(&numeric);
    if (!numeric)
      continue;
    if (const std::optional<Stat> stat = readStat(pid)) {
      children.emplace(stat->parent, pid);
      // The root is walked only if this scan saw it, so a dead root gives an empty tree.
      rootAlive = rootAlive || pid == root;
    }
  }
  std::vector<pid_t> tree;
  std::vector<pid_t> todo;
  if (rootAlive)
    todo.push_back(root);
  // The walk uses a stack, so it is depth-first. Each pid is keyed under its single parent, so it
  // is reached through that parent only.
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    tree.push_back(pid);
    const auto [from, to] = children.equal_range(pid);
    for (auto child = from; child != to; ++child)
      todo.push_back(child->second);
  }
  return tree;
}

std::map<pid_t, long long> cpuTicks(const std::vector<pid_t>& pids) {
  std::map<pid_t, long long> ticks;
  for (const pid_t pid : pids)
    if (const std::optional<Stat> stat = readStat(pid))
      ticks.emplace(pid, stat->ticks);
  return ticks;
}

MemoryKb memoryKb(const std::vector<pid_t>& pids) {
  MemoryKb sum;
  for (const pid_t pid : pids) {
    sum.rss += kbField(pid, "status", "VmRSS");
    sum.pss += kbField(pid, "smaps_rollup", "Pss");
  }
  return sum;
}

}  // namespace zelvaro::bench
