#pragma once

#include <gst/gst.h>

#include <map>
#include <optional>
#include <string>

namespace zelvaro::test {

// Counts the GStreamer elements and pads alive in this process, through the core "leaks" tracer limited to those two
// types: it notes each one made and finalized, and a count takes the notes since the last one. Pipelines and bins
// count as elements.
class ElementCensus {
 public:
  // Turns the tracer on and starts GStreamer: must come before anything else in the process starts GStreamer.
  ElementCensus();
  ~ElementCensus();
  ElementCensus(const ElementCensus&) = delete;
  ElementCensus& operator=(const ElementCensus&) = delete;

  struct Count {
    long long elements = 0;
    long long pads = 0;
  };
  // Alive now; none without the tracer (GStreamer started earlier, or GST_TRACERS set to something else).
  std::optional<Count> count();
  // What the last count found made and not finalized, or finalized and not made, since the count before, by type:
  // "+2 GstQueue, -1 GstRtpBin"; empty when every type came out even.
  std::string lastChange() const;

 private:
  void tally(const GstStructure* checkpoint, const char* list, int sign);

  GstTracer* tracer_ = nullptr;
  Count alive_;
  std::map<std::string, long long> change_;  // by type name, of the last count
};

}  // namespace zelvaro::test
