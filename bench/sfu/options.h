#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zelvaro::bench {

// The command line: bench_sfu_client join|load|net [--runs N] [--seconds S] [--remotes K] [--warmup W]
//                   [--camera-clip DIR] [--record-audio FILE] --server URL --meeting CODE
struct Options {
  QString scenario;
  QString server;
  QString meeting;
  int runs = 7;
  int seconds = 20;
  int remotes = 3;
  int warmup = 5;
  // The fake camera's clip (test::FakeDeviceSet::cameraClip); empty for the moving ball.
  QString cameraClip;
  // Where what our user hears is recorded (EarRecording); empty for none.
  QString recordAudio;
};

// The options, or none after printing why the arguments do not make a run.
std::optional<Options> parseOptions(const QStringList& arguments);

}  // namespace zelvaro::bench
