/*
 * Paints a QImage into a transparent Quick item, scaled to fit with its aspect ratio kept and
 * centred; setImage triggers a repaint only when the image data changes.
 */
#include "still_image.h"

#include <QPainter>

namespace zelvaro {

StillImage::StillImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setOpaquePainting(false);
}

void StillImage::setImage(const QImage& image) {
  // Equal cache keys mean the same shared image data, so no repaint and no signal.
  if (image.cacheKey() == image_.cacheKey())
    return;
  image_ = image;
  update();
  Q_EMIT imageChanged();
}

void StillImage::paint(QPainter* painter) {
  if (image_.isNull())
    return;
  const QSizeF fitted = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
  // Example: a 400×300 item and a 320×180 image give a fitted size of 400×225, drawn at (0, 37.5).
  const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(target, image_);
}

}  // namespace zelvaro
