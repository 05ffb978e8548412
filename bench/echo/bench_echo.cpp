// Echo cancellation in an acoustic loop: the engine's playout and microphone with the room between them, the far end
// talking alone, both talking, the near end alone, then noise alone (tests/support/echo_scenario.h). Prints each run
// and a Markdown table of the medians per room delay. --keep DIR writes each run's microphone input and what the far
// end received as WAV files, to listen to.
// --off echo,noise,gain turns parts of the voice processing off.
// Usage: bench_echo [--runs N] [--delays MS,MS,...] [--attenuation DB] [--off PART,...] [--keep DIR]
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "echo_scenario.h"
#include "speech.h"

using namespace zelvaro::test;

namespace {

// Runs with no figure are recorded as NaN and dropped before sorting, so the median uses only
// measured runs and is NaN only when every run lacks the figure. With an even count it averages
// the two middle values: {1, 3, 5, 7} gives half = 2 and (3 + 5) / 2 = 4.
double median(std::vector<double> values) {
  std::erase_if(values, [](double v) { return std::isnan(v); });
  if (values.empty())
    return std::nan("");
  std::sort(values.begin(), values.end());
  const size_t half = values.size() / 2;
  return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// 16-bit mono WAV.
void writeWav(const QString& path, const std::vector<float>& samples) {
  QFile file(path);
  // A file that cannot be opened is skipped without a message, and the benchmark carries on.
  if (!file.open(QIODevice::WriteOnly))
    return;
  QDataStream out(&file);
  out.setByteOrder(QDataStream::LittleEndian);
  // Each sample takes two bytes as a 16-bit integer.
  const quint32 bytes = quint32(samples.size() * 2);
  out.writeRawData("RIFF", 4);
  // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 of the fmt chunk and 8
  // of the data chunk's header, which makes 36, plus the samples.
  out << quint32(36 + bytes);
  out.writeRawData("WAVEfmt ", 8);
  // The fmt chunk is 16 bytes long. It declares PCM format 1 with one channel at kSpeechRate, a
  // byte rate of the rate times 2, a block of 2 bytes and 16 bits per sample.
  out << quint32(16) << quint16(1) << quint16(1) << quint32(kSpeechRate) << quint32(kSpeechRate * 2) << quint16(2)
      << quint16(16);
  out.writeRawData("data", 4);
  out << bytes;
  // Samples nominally in [-1, 1] are scaled by 32767 and clamped, so 1.2 becomes 39320 and is
  // stored as 32767. The bounds are long values because std::lround returns long.
  for (const float sample : samples)
    out << qint16(std::clamp(std::lround(sample * 32767.0f), -32768L, 32767L));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int runs = 2;
  std::vector<int> delays{40, 120, 200};
  QStringList off;
  QString keep;
  // The default comes from Room, so the closing line reports the attenuation actually used.
  double attenuation = Room{}.attenuationDb;
  const QStringList args = app.arguments();
  // An unknown argument, or an option without its value, prints the usage and exits with 2.
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
      runs = args[++i].toInt();
    } else if (args[i] == QLatin1String("--delays") && i + 1 < args.size()) {
      delays.clear();
      // A delay that is not a number parses to 0 ms.
      for (const QString& delay : args[++i].split(u','))
        delays.push_back(delay.toInt());
    } else if (args[i] == QLatin1String("--off") && i + 1 < args.size()) {
      off = args[++i].split(u',');
    } else if (args[i] == QLatin1String("--attenuation") && i + 1 < args.size()) {
      attenuation = args[++i].toDouble();
    } else if (args[i] == QLatin1String("--keep") && i + 1 < args.size()) {
      keep = args[++i];
      // The directory is created before the runs, so that writeWav can open its files.
      QDir().mkpath(keep);
    } else {
      std::fprintf(
          stderr,
          "usage: bench_echo [--runs N] [--delays MS,MS,...] [--attenuation DB] [--off PART,...] [--keep DIR]\n");
      return 2;
    }
  }
  struct Row {
    int delay;
    std::vector<double> echo, erle, convergence, kept, noise;
  };
  std::vector<Row> rows;
  for (const int delay : delays) {
    Row row{delay, {}, {}, {}, {}, {}};
    for (int run = 1; run <= runs; ++run) {
      EchoScenario scenario;
      scenario.room.delay = std::chrono::milliseconds(delay);
      // The run number seeds the room, so run 1 uses the same seed at every delay and a rerun
      // repeats it.
      scenario.room.seed = unsigned(run);
      // Each part is on unless its name appears in --off, so "--off echo,gain" leaves only noise
      // suppression on.
      scenario.echoCancellation = !off.contains(QStringLiteral("echo"));
      scenario.noiseSuppression = !off.contains(QStringLiteral("noise"));
      scenario.gainControl = !off.contains(QStringLiteral("gain"));
      scenario.room.attenuationDb = attenuation;
      const LoopRecording recording = playEchoScenario(scenario);
      const EchoFigures f = measureEcho(recording);
      if (!keep.isEmpty()) {
        // The microphone heard the echo, the near end and the noise together, so they are summed
        // sample by sample over the echo's length.
        std::vector<float> heard(recording.echo.size());
        for (size_t i = 0; i < heard.size(); ++i)
          heard[i] = recording.echo[i] + recording.near[i] + recording.noise[i];
        // With --keep out, delay 120 and run 2, the files are named like
        // out/120ms-2-microphone.wav.
        const QString name = QStringLiteral("%1/%2ms-%3-").arg(keep).arg(delay).arg(run);
        writeWav(name + QStringLiteral("microphone.wav"), heard);
        writeWav(name + QStringLiteral("sent.wav"), recording.out);
        writeWav(name + QStringLiteral("near.wav"), recording.near);
      }
      std::printf(
          "delay %d ms run %d: echo %.1f dBFS, ERLE %.1f dB, converged %.2f s, near kept %.1f dB, noise "
          "reduced %.1f dB\n",
          delay, run, f.echoDbfs, f.erleDb, f.convergenceSeconds, f.nearKeptDb, f.noiseReductionDb);
      // Each run's line appears as soon as the run finishes, even when stdout goes to a pipe.
      std::fflush(stdout);
      row.echo.push_back(f.echoDbfs);
      row.erle.push_back(f.erleDb);
      row.convergence.push_back(f.convergenceSeconds);
      row.kept.push_back(f.nearKeptDb);
      row.noise.push_back(f.noiseReductionDb);
    }
    rows.push_back(row);
  }
  std::printf(
      "\n| room delay | echo at the microphone | ERLE after 2 s | converged (>= 20 dB) | near end kept in double "
      "talk | noise reduction |\n|---|---|---|---|---|---|\n");
  // Each cell is the median over the runs for one delay, with runs that lack the figure left out.
  for (const Row& row : rows)
    std::printf("| %d ms | %.1f dBFS | %.1f dB | %.2f s | %.1f dB | %.1f dB |\n", row.delay, median(row.echo),
                median(row.erle), median(row.convergence), median(row.kept), median(row.noise));
  std::printf("\nmedians of %d runs; the room's attenuation %.0f dB; off: %s\n", runs, attenuation,
              off.isEmpty() ? "nothing" : qPrintable(off.join(u',')));
  return 0;
}
