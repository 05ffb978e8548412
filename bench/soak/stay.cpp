// The measured client of the soak: one CSV line on standard output per sample, anything else on standard error.
#include <malloc.h>

#include <QCoroTimer>
#include <QMetaEnum>
#include <cstdio>
#include <memory>

#include "api.h"
#include "element_census.h"
#include "fake_devices.h"
#include "join_pass.h"
#include "meeting_fixture.h"
#include "participant.h"
#include "process_figures.h"
#include "roles.h"
#include "stop_request.h"
#include "tiles.h"
#include "webrtc_client.h"
#include "webrtc_session.h"

namespace zelvaro::bench {

namespace {

using namespace std::chrono_literals;
using test::ElementCensus;

constexpr const char* kHeader =
    "elapsed_s,phase,rss_kb,pss_kb,anon_kb,fds,threads,webrtc_sessions,gst_elements,gst_pads,people,consumers,tiles,"
    "playout_inputs,chat_kept,heap_in_use_kb,heap_held_kb";

// One CSV line; the meeting's own columns stay empty without a meeting, the GStreamer ones without the tracer.
void printLine(ElementCensus& census, const char* phase, long long elapsedS, test::Participant* in,
               const Tiles* tiles) {
  const ProcessFigures process = readProcessFigures();
  const std::optional<ElementCensus::Count> gst = census.count();
  std::printf("%lld,%s,%lld,%lld,%lld,%d,%d,%d,", elapsedS, phase, process.rssKb, process.pssKb, process.anonKb,
              process.fds, process.threads, media::gst::WebRtcSession::live());
  if (gst && !census.lastChange().empty())
    std::fprintf(stderr, "bench_soak: at %lld s (%s), GStreamer objects since the last line: %s\n", elapsedS, phase,
                 census.lastChange().c_str());
  if (gst)
    std::printf("%lld,%lld,", gst->elements, gst->pads);
  else
    std::printf(",,");
  if (in && tiles)
    std::printf("%lld,%lld,%d,%d,%lld,", static_cast<long long>(in->meeting->people().size()),
                static_cast<long long>(MeetingInspector{*in->meeting}.consumerIds().size()), tiles->count(),
                in->capture->playout().playing(), static_cast<long long>(in->meeting->messages().size()));
  else
    std::printf(",,,,,");
  std::printf("%lld,%lld\n", process.heapInUseKb, process.heapHeldKb);
  std::fflush(stdout);
}

long long secondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
}

QCoro::Task<int> stayIn(const Options& options, ElementCensus& census) {
  QString code = options.meeting;
  std::optional<QString> hostKey;
  if (code.isEmpty()) {
    const Api api(options.server);
    const QString title = QStringLiteral("Soak");
    const QString noPasscode;
    const CreatedMeeting created = co_await api.createMeeting(title, noPasscode);
    code = created.id;
    hostKey = created.hostKey;
  }
  std::fprintf(stderr, "bench_soak: meeting %s\n", qPrintable(code));
  std::unique_ptr<test::Participant> participant = test::joinWith(passFor(options.server, code, options.name, hostKey));
  Meeting& meeting = *participant->meeting;
  co_await meeting.start();
  auto tiles = std::make_unique<Tiles>(meeting);
  // Status changes only, to standard error: a reconnection during the run is worth knowing beside the figures.
  const QMetaObject::Connection statusLog =
      QObject::connect(&meeting, &Meeting::changed, &meeting, [&meeting, last = meeting.status()]() mutable {
        if (meeting.status() != last)
          std::fprintf(stderr, "bench_soak: meeting status %s\n",
                       QMetaEnum::fromType<MeetingStatus>().valueToKey(int(last = meeting.status())));
      });

  const Clock::time_point joined = Clock::now();
  printLine(census, "in", 0, participant.get(), tiles.get());
  for (int sample = 1; sample * options.interval <= options.seconds; ++sample) {
    if (!co_await sleepUntil(joined + std::chrono::seconds(sample * options.interval)))
      break;
    printLine(census, "in", sample * options.interval, participant.get(), tiles.get());
    if (meeting.status() == MeetingStatus::Ended) {
      std::fprintf(stderr, "bench_soak: the meeting ended: %s\n", qPrintable(meeting.endReason().value_or(QString())));
      break;
    }
  }

  // The meeting and everything it held go: what stays a few seconds later was kept by something.
  QObject::disconnect(statusLog);
  tiles.reset();
  meeting.dispose();
  participant.reset();
  co_await QCoro::sleepFor(5s);
  printLine(census, "left", secondsSince(joined), nullptr, nullptr);
  // The allocator keeps freed memory for reuse, in every thread's arena: once it has given back what it can, what
  // stays above the idle line is held by something.
  malloc_trim(0);
  printLine(census, "trimmed", secondsSince(joined), nullptr, nullptr);
  co_return 0;
}

}  // namespace

QCoro::Task<int> stay(Options options) {
  ElementCensus census;  // first: it has to start GStreamer itself
  test::installFakeDevices();
  // As the program does at start-up, long before anybody joins.
  media::gst::warmUpWebRtc();
  std::printf("%s\n", kHeader);
  co_await QCoro::sleepFor(std::chrono::seconds(2));  // the warm-up's thread is done
  printLine(census, "idle", 0, nullptr, nullptr);
  try {
    co_return co_await stayIn(options, census);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_soak: %s\n", e.what());
    co_return 1;
  }
}

}  // namespace zelvaro::bench
