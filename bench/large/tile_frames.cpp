/*
 * Counts, for each remote video output in a window, the pictures its sink delivers and the renders
 * that took in a new one, then reports these with how much of the output is on screen. restart()
 * finds the outputs and wires a counter to each sink. The render thread's sync step, onSync, turns
 * deliveries into drawn renders, and tiles() reads the results. All three share counted_ under
 * lock_, and tiles() is empty until restart() has run.
 */
#include "tile_frames.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QVideoSink>

namespace zelvaro::bench {

namespace {

// Video outputs are QtMultimedia's private QQuickVideoOutput; the class name is the one public handle on them.
void collectOutputs(QQuickItem* item, std::vector<QQuickItem*>& out) {
  // The search goes depth first through every descendant, so outputs nested at any depth are
  // found.
  if (item->inherits("QQuickVideoOutput"))
    out.push_back(item);
  for (QQuickItem* child : item->childItems())
    collectOutputs(child, out);
}

// The own camera's view is mirrored (VideoView.mirror on the output's parent).
bool isOwnCamera(QQuickItem* output) {
  QQuickItem* view = output->parentItem();
  return view && view->property("mirror").toBool();
}

}  // namespace

TileFrames::TileFrames(QQuickWindow& window) : window_(window) {
  // The direct connection runs onSync on the render thread during the sync, while the UI thread is
  // blocked.
  connect(&window, &QQuickWindow::beforeSynchronizing, this, &TileFrames::onSync, Qt::DirectConnection);
}

TileFrames::~TileFrames() {
  QMutexLocker guard(&lock_);
  for (const auto& c : counted_)
    disconnect(c->connection);
}

void TileFrames::restart() {
  std::vector<QQuickItem*> outputs;
  collectOutputs(window_.contentItem(), outputs);
  // The items are collected before the lock is taken, so the render thread waits only for the
  // rewiring.
  QMutexLocker guard(&lock_);
  for (const auto& c : counted_)
    disconnect(c->connection);
  counted_.clear();
  for (QQuickItem* output : outputs) {
    auto* sink = output->property("videoSink").value<QVideoSink*>();
    if (!sink || isOwnCamera(output))
      continue;
    auto counted = std::make_unique<Counted>();
    counted->item = output;
    // Each Counted lives in its own unique_ptr, so raw stays valid while the vector grows.
    Counted* raw = counted.get();
    counted->connection = connect(sink, &QVideoSink::videoFrameChanged, this, [raw] { ++raw->delivered; });
    counted_.push_back(std::move(counted));
  }
}

// Runs on the render thread while the UI thread waits: a picture handed over since the last sync goes into this render.
void TileFrames::onSync() {
  QMutexLocker guard(&lock_);
  for (const auto& c : counted_) {
    const int delivered = c->delivered;
    // If delivered goes from 3 to 5 between two syncs, drawn rises only by one, because a render
    // shows just the latest picture.
    if (delivered != c->synced) {
      ++c->drawn;
      c->synced = delivered;
    }
  }
}

QRectF TileFrames::shownRect(QQuickItem* item) const {
  if (!item->isVisible() || item->width() <= 0 || item->height() <= 0)
    return {};
  QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  shown &= QRectF(0, 0, window_.width(), window_.height());
  // Any ancestor with zero opacity hides the output, and every clipping ancestor narrows the
  // visible rectangle.
  for (QQuickItem* up = item; up; up = up->parentItem()) {
    if (up->opacity() <= 0)
      return {};
    if (up != item && up->clip())
      shown &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
  }
  return shown.isEmpty() ? QRectF() : shown;
}

std::vector<TileFrames::Tile> TileFrames::tiles() const {
  QMutexLocker guard(&lock_);
  std::vector<Tile> out;
  for (const auto& c : counted_) {
    // The QPointer becomes null once its output is destroyed, and such outputs are skipped.
    if (!c->item)
      continue;
    const QRectF shown = shownRect(c->item);
    const double area = c->item->width() * c->item->height();
    // For a 400 x 300 output with 200 x 300 on screen, shownShare is 0.5.
    out.push_back({shown, area > 0 ? shown.width() * shown.height() / area : 0.0, c->delivered, c->drawn});
  }
  return out;
}

}  // namespace zelvaro::bench
