/*
 * Builds the command-line parser for the scenarios and turns its result into an Options value, or
 * nullopt after printing to stderr. A parse failure prints the parser's error text; an unknown
 * scenario, a malformed count, or a missing server or meeting prints the full help instead. Counts
 * that are not given keep the defaults already in Options.
 */
#include "options.h"

#include <QCommandLineParser>
#include <cstdio>

#include "count_option.h"

namespace zelvaro::bench {

std::optional<Options> parseOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Our SFU client beside the browser: join times, CPU and memory, or what it receives."));
  parser.addPositionalArgument(QStringLiteral("scenario"), QStringLiteral("join, load or net"));
  const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Join runs."), QStringLiteral("N"));
  const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Measured seconds."), QStringLiteral("S"));
  const QCommandLineOption remotes(QStringLiteral("remotes"), QStringLiteral("Remote videos to wait for."),
                                   QStringLiteral("K"));
  const QCommandLineOption warmup(QStringLiteral("warmup"),
                                  QStringLiteral("Seconds between the last remote video and "
                                                 "the measuring."),
                                  QStringLiteral("W"));
  const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("The meeting service."),
                                  QStringLiteral("URL"));
  const QCommandLineOption meeting(QStringLiteral("meeting"), QStringLiteral("The meeting code."),
                                   QStringLiteral("CODE"));
  const QCommandLineOption cameraClip(
      QStringLiteral("camera-clip"), QStringLiteral("A folder of JPEG frames the fake camera plays (default: a ball)."),
      QStringLiteral("DIR"));
  const QCommandLineOption recordAudio(QStringLiteral("record-audio"),
                                       QStringLiteral("Records the received audio as played into FILE."),
                                       QStringLiteral("FILE"));
  parser.addOptions({runs, seconds, remotes, warmup, server, meeting, cameraClip, recordAudio});
  parser.addHelpOption();
  // parse, unlike process, never exits the program, so main decides the exit code and returns 2 on
  // nullopt.
  if (!parser.parse(arguments)) {
    std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
    return std::nullopt;
  }
  Options options;
  // value(0) yields an empty string when no positional argument was given, and the known check
  // below rejects that.
  options.scenario = parser.positionalArguments().value(0);
  options.server = parser.value(server);
  options.meeting = parser.value(meeting);
  options.cameraClip = parser.value(cameraClip);
  // An empty path means main makes no ear recording and gives the playout a plain fakesink.
  options.recordAudio = parser.value(recordAudio);
  // Stops at the first malformed count; runs, seconds and remotes need at least 1, while warmup
  // may be 0.
  const bool counts = readCount(parser, runs, 1, &options.runs) && readCount(parser, seconds, 1, &options.seconds) &&
                      readCount(parser, remotes, 1, &options.remotes) && readCount(parser, warmup, 0, &options.warmup);
  const bool known = options.scenario == QLatin1StringView("join") || options.scenario == QLatin1StringView("load") ||
                     options.scenario == QLatin1StringView("net");
  // The parser reported no error here, so the help text is printed to show the expected form.
  if (!known || !counts || options.server.isEmpty() || options.meeting.isEmpty()) {
    std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
    return std::nullopt;
  }
  return options;
}

}  // namespace zelvaro::bench
