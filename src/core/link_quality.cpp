#include "link_quality.h"

#include <algorithm>
#include <optional>

namespace zelvaro {

namespace {

// Loss after repair (retransmission, Opus in-band FEC). Under 2 % the repair hides nearly all of it; past 8 % video
// freezes between keyframes and speech loses syllables, whatever the codecs do.
constexpr double goodLoss = 0.02;
constexpr double poorLoss = 0.08;

// Round trip. Up to 300 ms (150 ms each way, ITU-T G.114's limit for natural talk) nobody notices; past 600 ms people
// talk over each other and retransmissions come too late for the jitter buffer.
constexpr double goodRoundTripMs = 300;
constexpr double poorRoundTripMs = 600;

LinkQuality worse(LinkQuality a, LinkQuality b) {
  return std::max(a, b);
}

}  // namespace

LinkQuality rateLink(const sfu::LinkReport& report, media::MediaKind kind) {
  const bool video = kind == media::MediaKind::Video;
  std::optional<LinkQuality> rating;
  const auto take = [&rating](LinkQuality quality) { rating = rating ? worse(*rating, quality) : quality; };

  if (report.lossFraction >= 0)
    take(report.lossFraction < goodLoss   ? LinkQuality::Good
         : report.lossFraction > poorLoss ? LinkQuality::Poor
                                          : LinkQuality::Fair);
  if (report.roundTripMs >= 0)
    take(report.roundTripMs < goodRoundTripMs   ? LinkQuality::Good
         : report.roundTripMs > poorRoundTripMs ? LinkQuality::Poor
                                                : LinkQuality::Fair);
  // Fewer layers than there are: the bandwidth estimate cut the picture down. Nothing, or only the bottom of three,
  // is a thumbnail at best.
  if (video && report.layersWanted > 0 && report.layersCarried >= 0) {
    const int wanted = report.layersWanted;
    const int carried = report.layersCarried;
    take(carried >= wanted                               ? LinkQuality::Good
         : carried == 0 || (wanted >= 3 && carried == 1) ? LinkQuality::Poor
                                                         : LinkQuality::Fair);
  }
  return rating.value_or(LinkQuality::Unknown);
}

}  // namespace zelvaro
