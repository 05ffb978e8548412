#pragma once

#include <QImage>
#include <QQuickPaintedItem>

namespace zelvaro {

// Draws a picture scaled to fit the item with its shape kept, centred; nothing for a null picture.
class StillImage : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
  Q_PROPERTY(bool empty READ empty NOTIFY imageChanged)

 public:
  explicit StillImage(QQuickItem* parent = nullptr);

  QImage image() const { return image_; }
  void setImage(const QImage& image);
  bool empty() const { return image_.isNull(); }
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void imageChanged();

 private:
  QImage image_;
};

}  // namespace zelvaro
