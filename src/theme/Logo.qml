import QtQuick
import Zelvaro

// The brand mark: a blue tile with a camera, then the word-mark "Zel" + "varo".
Row {
    id: logo

    readonly property real wordSize: 22

    spacing: 8

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: logo.wordSize * 1.3
        height: width
        radius: logo.wordSize * 0.36
        color: Brand.blue

        Icon {
            anchors.centerIn: parent
            name: "videocam"
            size: logo.wordSize * 0.85
            color: "white"
        }
    }

    Text {
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.StyledText
        font.pixelSize: logo.wordSize
        font.weight: 700
        text: "<font color=\"" + Brand.ink + "\">Zel</font><font color=\"" + Brand.blue + "\">varo</font>"
    }
}
