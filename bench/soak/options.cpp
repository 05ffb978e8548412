/*
 * Parses the soak command line into Options with QCommandLineParser. The role is the first
 * positional argument, counts go through readCount, and --quiet goes through readWindows. A parse
 * error prints the parser's message. An unknown role, a failed count or window, a missing server,
 * or a churner without a meeting prints the help text. Both cases return nullopt.
 */
#include "options.h"

#include <QCommandLineParser>
#include <cstdio>

#include "../sfu/count_option.h"

namespace zelvaro::bench {

namespace {

// "240:300,840:900": each window's start before its end.
bool readWindows(const QString& text, std::vector<std::pair<int, int>>* into) {
  // Empty pieces are skipped, so a missing --quiet gives an empty list and succeeds, as does
  // "240:300,,840:900".
  for (const QString& window : text.split(u',', Qt::SkipEmptyParts)) {
    const QStringList ends = window.split(u':');
    bool fromNumber = false;
    bool untilNumber = false;
    const int from = ends.value(0).toInt(&fromNumber);
    const int until = ends.value(1).toInt(&untilNumber);
    // Rejects "240", "1:2:3", a negative start, or "300:240". Order and overlap between windows
    // are not checked.
    if (ends.size() != 2 || !fromNumber || !untilNumber || from < 0 || until <= from)
      return false;
    into->emplace_back(from, until);
  }
  return true;
}

}  // namespace

std::optional<Options> parseOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Soak: one client stays in a meeting and reports its resources while others come and go."));
  parser.addPositionalArgument(QStringLiteral("role"), QStringLiteral("stay (the measured client) or churn"));
  const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("The meeting service."),
                                  QStringLiteral("URL"));
  const QCommandLineOption meeting(QStringLiteral("meeting"), QStringLiteral("The meeting code."),
                                   QStringLiteral("CODE"));
  // Not "--name": the X11 platform takes that one for itself.
  const QCommandLineOption name(QStringLiteral("person"), QStringLiteral("The participant's name."),
                                QStringLiteral("NAME"));
  const QCommandLineOption seconds(QStringLiteral("seconds"),
                                   QStringLiteral("stay: seconds in the meeting; churn: the churn period."),
                                   QStringLiteral("S"));
  const QCommandLineOption interval(QStringLiteral("interval"), QStringLiteral("stay: seconds between samples."),
                                    QStringLiteral("I"));
  const QCommandLineOption cycle(QStringLiteral("cycle"), QStringLiteral("churn: seconds from one join to the next."),
                                 QStringLiteral("C"));
  const QCommandLineOption offset(QStringLiteral("offset"), QStringLiteral("churn: seconds before the first join."),
                                  QStringLiteral("O"));
  const QCommandLineOption maxCycles(QStringLiteral("max-cycles"), QStringLiteral("churn: at most this many visits."),
                                     QStringLiteral("N"));
  const QCommandLineOption quiet(QStringLiteral("quiet"),
                                 QStringLiteral("churn: windows of seconds from the start spent outside the meeting."),
                                 QStringLiteral("FROM:UNTIL,..."));
  const QCommandLineOption linger(QStringLiteral("linger"),
                                  QStringLiteral("churn: seconds to stay idle after the period, until a stop signal."),
                                  QStringLiteral("L"));
  parser.addOptions({server, meeting, name, seconds, interval, cycle, offset, maxCycles, quiet, linger});
  parser.addHelpOption();
  // parse() only records an error and does not exit, so the message is printed here.
  if (!parser.parse(arguments)) {
    std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
    return std::nullopt;
  }
  Options options;
  // value(0) is empty when no role is given, which fails the known check below.
  options.role = parser.positionalArguments().value(0);
  options.server = parser.value(server);
  options.meeting = parser.value(meeting);
  const bool churn = options.role == QLatin1StringView("churn");
  // Without --person the name is "Soak".
  options.name = parser.isSet(name) ? parser.value(name) : QStringLiteral("Soak");
  // The && chain stops at the first failing read, leaving later fields at their defaults; the
  // result is rejected anyway.
  const bool counts = readCount(parser, seconds, 1, &options.seconds) &&
                      readCount(parser, interval, 1, &options.interval) &&
                      readCount(parser, cycle, 20, &options.cycle) && readCount(parser, offset, 0, &options.offset) &&
                      readCount(parser, maxCycles, 0, &options.maxCycles) &&
                      readCount(parser, linger, 0, &options.linger) && readWindows(parser.value(quiet), &options.quiet);
  const bool known = churn || options.role == QLatin1StringView("stay");
  // A meeting is required only for churn; stay accepts an empty one.
  if (!known || !counts || options.server.isEmpty() || (churn && options.meeting.isEmpty())) {
    std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
    return std::nullopt;
  }
  return options;
}

}  // namespace zelvaro::bench
