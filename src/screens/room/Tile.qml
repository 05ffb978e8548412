import QtQuick
import Zelvaro

// `Tile`: one participant on a rounded dark card: their camera (own camera mirrored) or an avatar disc with
// the initial, the name label with the mic-off icon, " (you)" and " · host", the raised hand, the connection's
// quality (the own tile: the uplink's), and the teal outline while speaking. `person` is a row of the controller's
// stage.
Item {
    id: tile

    property var person: ({})
    property bool small: false
    // Whether any of the tile is on screen (a layout that scrolls says so), and whom to tell how the camera is shown.
    property bool shown: true
    property RoomController controller: null
    // What the room needs of this camera: the Meeting receives and decodes no more than that.
    readonly property var cameraDemand: [tile.person.id, tile.height * Screen.devicePixelRatio, tile.small, tile.shown && tile.visible]
    // The colour around the tile, painted over the corners that the rounded shape cuts off.
    property color surround: "#0F1320"
    readonly property bool isMe: person.isMe === true
    readonly property bool speaking: person.speaking === true

    onCameraDemandChanged: {
        if (controller && !isMe && person.id)
            controller.showCamera(cameraDemand[0], cameraDemand[1], cameraDemand[2], cameraDemand[3]);
    }
    implicitWidth: 160
    implicitHeight: 90
    // Read out as one picture: who, then only the states that hold.
    Accessible.role: Accessible.Graphic
    Accessible.name: [(tile.person.name || "") + (tile.isMe ? " (you)" : ""), tile.person.isHost === true ? "host" : "", tile.person.handRaised === true ? "hand raised" : "", tile.person.micMuted === true ? "muted" : "", tile.person.hasVideo === true ? "" : "camera off", tile.speaking ? "speaking" : ""].filter(part => part !== "").join(", ")

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "#1A2033"
    }

    Loader {
        id: picture

        anchors.fill: parent
        sourceComponent: tile.person.hasVideo === true ? videoPicture : avatar
    }

    Component {
        id: videoPicture

        Video {
            objectName: "tile-video"
            stream: tile.person.stream
            mirror: tile.isMe
            fit: "cover"
        }
    }

    Component {
        id: avatar

        Item {
            Rectangle {
                objectName: "tile-avatar"
                anchors.centerIn: parent
                width: tile.small ? 36 : 72
                height: width
                radius: width / 2
                color: "#2A55E8"

                Text {
                    objectName: "tile-initial"
                    anchors.centerIn: parent
                    text: tile.person.initial || "?"
                    textFormat: Text.PlainText
                    font.pixelSize: tile.small ? 16 : 28
                    color: "white"
                }
            }
        }
    }

    // Contents are clipped to the rounded shape: what lies outside it takes the surrounding colour.
    Rectangle {
        x: -6
        y: -6
        width: parent.width + 12
        height: parent.height + 12
        radius: 18
        color: "transparent"
        border.width: 6
        border.color: tile.surround
    }

    Rectangle {
        objectName: "tile-outline"
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 2
        border.color: tile.speaking ? "#13B59B" : "transparent"
    }

    Rectangle {
        objectName: "tile-label"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 6
        width: labelRow.width + 12
        height: labelRow.height + 4
        radius: 4
        color: "#8A000000"

        Row {
            id: labelRow

            x: 6
            y: 2

            Icon {
                id: micOff

                objectName: "tile-mic-off"
                anchors.verticalCenter: parent.verticalCenter
                visible: tile.person.micMuted === true
                name: "mic-off"
                size: 14
                color: "#FF5252"
            }

            Item {
                visible: micOff.visible
                width: 4
                height: 1
            }

            Text {
                objectName: "tile-name"
                anchors.verticalCenter: parent.verticalCenter
                // No wider than the tile leaves; cut with an ellipsis beyond.
                width: Math.max(0, Math.min(implicitWidth, tile.width - 24 - (micOff.visible ? 18 : 0) - (host.visible ? host.implicitWidth : 0)))
                text: (tile.person.name || "") + (tile.isMe ? " (you)" : "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: "white"
            }

            Text {
                id: host

                objectName: "tile-host"
                anchors.verticalCenter: parent.verticalCenter
                visible: tile.person.isHost === true
                text: " · host"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#99FFFFFF"
            }
        }
    }

    LinkBars {
        objectName: "tile-link"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: 6
        quality: tile.person.quality || ""
    }

    Text {
        objectName: "tile-hand"
        visible: tile.person.handRaised === true
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        text: "✋"
        textFormat: Text.PlainText
        font.pixelSize: 20
    }
}
