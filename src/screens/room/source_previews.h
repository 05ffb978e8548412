#pragma once

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <memory>
#include <vector>

#include "media.h"

namespace zelvaro {

// Live pictures of the screens and windows the share picker lists, while it shows: each source's still is taken again
// every Timings::sourcePreview, one source at a time, so a long list of windows costs one capture at a time.
class SourcePreviews : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the room's controller")
  // One picture per source, in the picker's order; a null picture until the first still came.
  Q_PROPERTY(QVariantList images READ images NOTIFY imagesChanged)

 public:
  // The box each still is scaled into: a picker card at twice its size, sharp on a high-density screen.
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 180;

  using QObject::QObject;

  // Starts taking pictures of `sources`, in place of any taken before.
  void show(std::shared_ptr<media::CaptureSource> capture, std::vector<media::DesktopSource> sources);
  // Ends the pictures: the picker closed.
  Q_INVOKABLE void stop();

  QVariantList images() const;

 Q_SIGNALS:
  void imagesChanged();

 private:
  QCoro::Task<> _run(quint64 generation, std::shared_ptr<media::CaptureSource> capture,
                     std::vector<media::DesktopSource> sources);

  std::vector<QImage> images_;
  quint64 generation_ = 0;  // of show() and stop(): a run of an earlier one ends at its next step
};

}  // namespace zelvaro
