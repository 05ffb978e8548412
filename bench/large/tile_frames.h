#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

class QQuickItem;
class QQuickWindow;
class QVideoSink;

namespace zelvaro::bench {

// The remote videos of the room as its window draws them: every video output in the window except the own camera's
// (mirrored), the pictures its sink was handed and the renders that took in a new one, and whether it is on screen.
// Watching a sink adds no subscriber: the room decodes what it would decode anyway.
class TileFrames : public QObject {
 public:
  explicit TileFrames(QQuickWindow& window);
  ~TileFrames() override;

  // Finds the video outputs now in the window and counts for each from zero.
  void restart();

  struct Tile {
    QRectF rect;          // on screen, in window coordinates; empty when not visible
    double shownShare{};  // of the output's own area, how much is on screen
    int delivered{};      // pictures its sink was handed since restart()
    int drawn{};          // renders that took in a picture new to this output since restart()
  };
  // Every output found by the last restart() that still exists, with its figures now.
  std::vector<Tile> tiles() const;

 private:
  struct Counted {
    QPointer<QQuickItem> item;
    std::atomic<int> delivered = 0;
    int synced = 0;  // `delivered` at the last render's sync
    int drawn = 0;
    QMetaObject::Connection connection;
  };

  void onSync();
  QRectF shownRect(QQuickItem* item) const;

  QQuickWindow& window_;
  mutable QMutex lock_;  // taken by the render thread while it syncs, with the UI thread blocked
  std::vector<std::unique_ptr<Counted>> counted_;
};

}  // namespace zelvaro::bench
