#pragma once

#include <QCoroTask>

#include "gst_capture_source.h"
#include "options.h"

namespace zelvaro::bench {

// `--runs` fresh visits, each timed to joined and to the first remote picture; one line per run and a summary.
QCoro::Task<> joinScenario(Options options, media::gst::GstCaptureSource& capture);

// One visit: once `--remotes` remote videos show and `--warmup` seconds have passed, the CPU and memory of this
// process tree for `--seconds`, with what was sent and received meanwhile.
QCoro::Task<> loadScenario(Options options, media::gst::GstCaptureSource& capture);

// One visit that stays `--seconds` after joining and prints, once a second, each remote camera's decoded frames and
// picture size (bench/net).
QCoro::Task<> netScenario(Options options, media::gst::GstCaptureSource& capture);

}  // namespace zelvaro::bench
