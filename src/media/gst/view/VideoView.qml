import QtQuick
import QtMultimedia

// Draws the pictures of a GstVideoRenderer with the fit and mirroring that a tile or the presenter area asks for.
Item {
    id: view

    property QtObject renderer: null
    // Mirrored left to right, as people expect to see their own camera.
    property bool mirror: false
    // "cover" fills the view and crops the overflow; "contain" shows the whole picture with bars.
    property string fit: "cover"

    VideoOutput {
        id: output

        anchors.fill: parent
        fillMode: view.fit === "contain" ? VideoOutput.PreserveAspectFit : VideoOutput.PreserveAspectCrop
        // Low filter quality: many small tiles are cheaper scaled without smoothing.
        smooth: false

        transform: Scale {
            origin.x: output.width / 2
            xScale: view.mirror ? -1 : 1
        }
    }

    Binding {
        target: view.renderer
        property: "videoSink"
        value: output.videoSink
        when: view.renderer !== null
    }
}
