/*
 * Keeps a live thumbnail of each desktop source for the share picker by polling the capture source
 * in a detached coroutine. show() resets the pictures to one null image per source and starts a
 * run; each pass asks for one still per source in order, stores it, emits imagesChanged and then
 * sleeps for the screen timings' sourcePreview period. show() and stop() both bump generation_, so
 * a run started earlier notices it is stale at its next check and returns. images() hands QML a
 * fresh QVariantList copy of the current pictures.
 */
#include "source_previews.h"

#include <QCoroTimer>
#include <QPointer>

#include "detached.h"
#include "screen_timings.h"

namespace zelvaro {

namespace {

QImage imageOf(const media::Still& still) {
  // A still is used only when its bytes are exactly 4 per pixel: a 320×180 still needs 230400
  // bytes, and any other size gives a null image.
  if (still.isNull() || still.pixels.size() != qsizetype(still.width) * still.height * 4)
    return {};
  // The QImage constructor given a pointer wraps the still's buffer without owning it; copy()
  // gives the result its own pixels, so it outlives the still.
  return QImage(reinterpret_cast<const uchar*>(still.pixels.constData()), still.width, still.height, still.width * 4,
                QImage::Format_RGB32)
      .copy();
}

}  // namespace

void SourcePreviews::show(std::shared_ptr<media::CaptureSource> capture, std::vector<media::DesktopSource> sources) {
  // Any run started by an earlier show() now fails its generation check and ends.
  ++generation_;
  // One slot per source, so index i of images_ is source i of the picker.
  images_.assign(sources.size(), QImage());
  Q_EMIT imagesChanged();
  // Without a capture or with no sources the pictures stay empty and no run starts.
  if (capture && !sources.empty())
    runDetached(_run(generation_, std::move(capture), std::move(sources)), "source previews");
}

void SourcePreviews::stop() {
  ++generation_;
}

QVariantList SourcePreviews::images() const {
  QVariantList list;
  list.reserve(qsizetype(images_.size()));
  for (const QImage& image : images_)
    list << image;
  return list;
}

QCoro::Task<> SourcePreviews::_run(quint64 generation, std::shared_ptr<media::CaptureSource> capture,
                                   std::vector<media::DesktopSource> sources) {
  const QPointer<SourcePreviews> self(this);
  // Both self and generation live in the coroutine frame, so capturing them by reference stays
  // valid across awaits; self going null covers the object being destroyed.
  const auto current = [&] { return self && self->generation_ == generation; };
  while (current()) {
    for (size_t i = 0; i < sources.size(); ++i) {
      const media::Still still = co_await capture->stillOf(sources[i].id, kWidth, kHeight);
      // show(), stop() or destruction may have happened during the await; nothing is written after
      // that.
      if (!current())
        co_return;
      // A source that showed nothing this time keeps its last picture.
      if (QImage image = imageOf(still); !image.isNull()) {
        // Index i is in range: the generation still matches, so images_ was sized by the show()
        // that started this run and has not been reassigned since.
        self->images_[i] = std::move(image);
        Q_EMIT self->imagesChanged();
      }
    }
    // The wait comes after every source had its turn, so a full pass of N sources costs N captures
    // and then one pause.
    co_await QCoro::sleepFor(screenTimings().sourcePreview);
  }
}

}  // namespace zelvaro
