import QtQuick
import Zelvaro
import Zelvaro.Media

// `Video`: one stream drawn by its own renderer. The renderer is made with the view, bound once it is
// initialised, rebound only to a stream with another identifier, and released when the view goes. Nothing is drawn
// until it is ready.
Item {
    id: video

    // A streamRef; a rebuilt value of the same stream changes nothing.
    property var stream
    property bool mirror: false
    // "cover" fills the view and crops; "contain" shows the whole picture.
    property string fit: "cover"
    readonly property alias binding: binding

    VideoBinding {
        id: binding

        stream: video.stream
    }

    VideoView {
        anchors.fill: parent
        visible: binding.ready
        renderer: binding.renderer
        mirror: video.mirror
        fit: video.fit
    }
}
