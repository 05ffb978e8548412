import QtQuick
import Zelvaro

// `LinkBars`: how well a participant's connection carries their media, as three rising bars on a dark backdrop: all
// three lit in teal when good, two in amber when fair, one in red when poor. Nothing shows while it is not known.
Rectangle {
    id: bars

    // "good", "fair", "poor", or "" while unknown.
    property string quality
    readonly property int lit: quality === "good" ? 3 : quality === "fair" ? 2 : quality === "poor" ? 1 : 0
    readonly property color tint: quality === "good" ? Brand.teal : quality === "fair" ? Brand.warning : Brand.error

    visible: lit > 0
    implicitWidth: row.width + 8
    implicitHeight: row.height + 8
    width: implicitWidth
    height: implicitHeight
    radius: 4
    color: "#8A000000"
    Accessible.role: Accessible.Indicator
    Accessible.name: "Connection " + quality

    Row {
        id: row

        x: 4
        y: 4
        spacing: 2

        Repeater {
            model: 3

            Rectangle {
                required property int index

                objectName: "link-bar-" + index
                anchors.bottom: parent.bottom
                width: 4
                height: 6 + index * 3
                radius: 1
                color: index < bars.lit ? bars.tint : "#4DFFFFFF"
            }
        }
    }
}
