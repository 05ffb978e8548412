/*
 * Offers Qt's screens as "screen:<index>" and the X server's titled top-level windows as
 * "window:<xid>", and makes an ximagesrc for the chosen one. createSource accepts only an id found
 * in a fresh listing, so a screen or window that has gone since it was listed raises MediaError.
 * presence asks the X server directly for window ids and returns null for screens.
 */
#include "x11_display.h"

#include <QGuiApplication>
#include <QScreen>

#include "x11_windows.h"

namespace zelvaro::media::gst {

namespace {

const QString kScreenPrefix = QStringLiteral("screen:");
const QString kWindowPrefix = QStringLiteral("window:");

class X11Display : public DisplayBackend {
 public:
  std::vector<DesktopSource> sources() override {
    std::vector<DesktopSource> found;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
      // Falls back to a 1-based "Screen N" when Qt has no name for the screen.
      const QString name = screens[i]->name().isEmpty() ? QStringLiteral("Screen %1").arg(i + 1) : screens[i]->name();
      found.push_back({kScreenPrefix + QString::number(i), name, false});
    }
    for (const X11Window& window : x11TopLevelWindows())
      found.push_back({kWindowPrefix + QString::number(window.id), window.title, true});
    return found;
  }
  GstElement* createSource(const QString& id) override {
    // Rebuilds the whole listing, which opens a new X connection for the windows, so the id is
    // checked against what exists now.
    for (const DesktopSource& source : sources())
      if (source.id == id)
        return source.isWindow ? windowSource(id.mid(kWindowPrefix.size()).toULong()) : screenSource(id);
    throw MediaError(QStringLiteral("That screen or window is no longer there."));
  }

  std::function<bool()> presence(const QString& id) override {
    if (!id.startsWith(kWindowPrefix))
      return nullptr;
    const unsigned long xid = id.mid(kWindowPrefix.size()).toULong();
    return [xid] { return x11WindowExists(xid); };
  }

 private:
  static GstElement* windowSource(unsigned long xid) {
    GstElement* element = gst_element_factory_make("ximagesrc", "source");
    // Captures the window by id. Turning use-damage off makes ximagesrc grab whole frames instead
    // of only damaged regions.
    g_object_set(element, "xid", static_cast<guint64>(xid), "use-damage", FALSE, nullptr);
    return element;
  }

  static GstElement* screenSource(const QString& id) {
    // The index comes from an id that was just matched in sources(), so it was within range at
    // that moment.
    QScreen* screen = QGuiApplication::screens().at(id.mid(kScreenPrefix.size()).toInt());
    // The X server counts in device pixels; Qt's geometry is in logical ones.
    const qreal scale = screen->devicePixelRatio();
    // A screen at (1920, 0), 1920 × 1080 at ratio 2 becomes (3840, 0), 3840 × 2160. QRect's
    // right() is then 7679 and bottom() is 2159.
    const QRect area(screen->geometry().topLeft() * scale, screen->geometry().size() * scale);
    GstElement* element = gst_element_factory_make("ximagesrc", "source");
    g_object_set(element, "startx", guint(area.left()), "starty", guint(area.top()), "endx", guint(area.right()),
                 "endy", guint(area.bottom()), "use-damage", FALSE, nullptr);
    return element;
  }
};

}  // namespace

std::unique_ptr<DisplayBackend> x11DisplayBackend() {
  return std::make_unique<X11Display>();
}

}  // namespace zelvaro::media::gst
