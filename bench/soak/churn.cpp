// A participant of the soak that comes and goes; its own resources are never measured.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "fake_devices.h"
#include "join_pass.h"
#include "participant.h"
#include "roles.h"
#include "stop_request.h"
#include "webrtc_client.h"

namespace zelvaro::bench {

namespace {

// Seconds between leaving and the next join.
constexpr int kGap = 5;

struct Stopped {};

struct Tally {
  int visits = 0;
  int failed = 0;
  int shared = 0;
};

// Thumbs up, applause, party, in turn.
QString reactionFor(int visit) {
  const char32_t emojis[] = {U'\U0001F44D', U'\U0001F44F', U'\U0001F389'};
  return QString::fromUcs4(&emojis[visit % 3], 1);
}

// Waits on the event loop; throws Stopped when a stop is asked for meanwhile. Takes whole seconds: with a duration
// converted on its way in (`rest(3s)`), the GCC 12 build crashed when this coroutine resumed.
QCoro::Task<> rest(int seconds) {
  const Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
  if (!co_await sleepUntil(until))
    throw Stopped();
}

// The first start at or after `at` (seconds from the churn's start) whose visit keeps out of every quiet window;
// after a window the churner comes back `offset` seconds late, so that churners stay staggered.
int startOutsideQuiet(int at, const Options& options) {
  for (bool moved = true; moved;) {
    moved = false;
    for (const auto& [from, until] : options.quiet)
      if (at < until && at + options.cycle > from) {
        at = until + options.offset;
        moved = true;
      }
  }
  return at;
}

// Shares the first whole screen for a few seconds; nothing when the session has no screen.
QCoro::Task<bool> shareScreenAWhile(test::Participant& participant) {
  const std::vector<media::DesktopSource> sources = co_await participant.capture->desktopSources();
  const auto screen = std::find_if(sources.begin(), sources.end(), [](const auto& source) { return !source.isWindow; });
  if (screen == sources.end())
    co_return false;
  const media::DesktopSource chosen = *screen;
  co_await participant.meeting->startScreenShare(chosen);
  co_await rest(6);
  co_await participant.meeting->stopScreenShare();
  co_return true;
}

// One visit, from the join to the leave at `leaveAt`; failures are counted, not fatal.
QCoro::Task<> visit(const Options& options, int number, Clock::time_point leaveAt, Tally& tally) {
  ++tally.visits;
  std::unique_ptr<test::Participant> participant;
  try {
    participant = test::joinWith(passFor(options.server, options.meeting, options.name));
    Meeting& meeting = *participant->meeting;
    co_await meeting.start();
    co_await rest(3);
    co_await meeting.toggleCam();  // off
    co_await rest(2);
    co_await meeting.toggleCam();  // and on again
    co_await rest(1);
    if (co_await shareScreenAWhile(*participant))
      ++tally.shared;
    const QString hello = QStringLiteral("Hello from %1, visit %2").arg(options.name).arg(number);
    co_await meeting.sendChat(hello);
    co_await meeting.toggleHand();  // up
    const QString emoji = reactionFor(number);
    co_await meeting.react(emoji);
    co_await rest(2);
    co_await meeting.toggleHand();  // down
    const QString bye = QStringLiteral("Bye from %1").arg(options.name);
    co_await meeting.sendChat(bye);
    if (!co_await sleepUntil(leaveAt))
      throw Stopped();
  } catch (const Stopped&) {
  } catch (const std::exception& e) {
    ++tally.failed;
    std::fprintf(stderr, "bench_soak: %s, visit %d: %s\n", qPrintable(options.name), number, e.what());
  }
  if (participant)
    participant->meeting->dispose();
}

}  // namespace

QCoro::Task<int> churn(Options options) {
  test::installFakeDevices();
  media::gst::warmUpWebRtc();
  const Clock::time_point start = Clock::now();
  const int maxCycles = options.maxCycles > 0 ? options.maxCycles : options.seconds / options.cycle + 1;
  Tally tally;
  int next = options.offset;
  for (int cycle = 1; cycle <= maxCycles && !stopRequested(); ++cycle) {
    const int at = startOutsideQuiet(next, options);
    if (at + options.cycle > options.seconds)
      break;
    if (!co_await sleepUntil(start + std::chrono::seconds(at)))
      break;
    co_await visit(options, cycle, start + std::chrono::seconds(at + options.cycle - kGap), tally);
    next = at + options.cycle;
  }
  std::fprintf(stderr, "bench_soak: %s made %d visits (%d failed), shared the screen in %d\n", qPrintable(options.name),
               tally.visits, tally.failed, tally.shared);
  const Clock::time_point lingerEnd = Clock::now() + std::chrono::seconds(options.linger);
  co_await sleepUntil(lingerEnd);
  co_return 0;
}

}  // namespace zelvaro::bench
