import QtQuick
import Zelvaro

// `Reactions`: the reactions on screen, oldest on top, each its emoji and who sent it. An entry follows
// its reaction's id, so it rises 120 px and fades out over 3400 ms on its own clock, whatever else changes.
Column {
    id: overlay

    required property RoomController controller

    Repeater {
        model: overlay.controller.reactions

        Row {
            id: entry

            required property var row
            property real t: 0

            objectName: "reaction-" + row.id
            spacing: 6
            opacity: Math.max(0, Math.min(1, 1 - t))
            transform: Translate {
                y: -120 * entry.t
            }

            NumberAnimation on t {
                from: 0
                to: 1
                duration: 3400
            }

            Text {
                objectName: "reaction-emoji"
                anchors.verticalCenter: parent.verticalCenter
                text: entry.row.emoji
                textFormat: Text.PlainText
                font.pixelSize: 30
            }

            Pill {
                objectName: "reaction-name"
                anchors.verticalCenter: parent.verticalCenter
                color: "#8A000000"
                label: entry.row.name
                darkText: false
            }
        }
    }
}
