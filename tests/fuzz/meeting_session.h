#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <optional>

#include "meeting_fixture.h"

namespace zelvaro::fuzz {

// The tests' timings scaled down, but for the limits on a reply and on the handshake (the script answers every
// request, and a busy machine must not time a join out), with small caps that inputs reach.
Timings sessionTimings();

// The fixture of the core's tests: a Meeting over a fake media server on loopback and a fake SFU client, no capture.
class MeetingSession {
 public:
  explicit MeetingSession(const Timings& timings = sessionTimings());
  // Also deletes what the fixture let go with deleteLater, so that each input frees what it allocated.
  ~MeetingSession();

  test::MeetingFixture& f() { return *fixture; }

  // Starts the meeting and waits for the start to end, failed or not.
  void join();
  // Lets the work the meeting started run out: a request of no meaning ("settle", answered with null unless the script
  // intercepts it) goes to the server, again and again until one after the first was the only new request (the
  // channel keeps order, so whatever the server sent before a reply has been read by then).
  void settle();
  // Ends the run when the model breaks a rule it keeps whatever the server says.
  void checkModel() const;

  const Timings timings;

 private:
  std::optional<test::MeetingFixture> fixture;
};

// A line of an input as the "data" of a reply: the JSON value it holds, else the line as a string.
QJsonValue replyValue(const QByteArray& line);

}  // namespace zelvaro::fuzz
