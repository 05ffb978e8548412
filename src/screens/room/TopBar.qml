import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvaro

// `TopBar`: the meeting's title ("Joining…" until the first join answer) over its code, and "Invite",
// which copies the invite link.
Item {
    id: bar

    required property var meeting
    property string code

    signal invite

    implicitHeight: row.implicitHeight + 16

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                objectName: "room-title"
                Layout.fillWidth: true
                text: bar.meeting.title !== "" ? bar.meeting.title : "Joining…"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.weight: 600
                color: "white"
            }

            Text {
                objectName: "room-code"
                text: bar.code
                textFormat: Text.PlainText
                font.family: Brand.monospaceFamily
                font.pixelSize: 12
                color: "#8AFFFFFF"
            }
        }

        AbstractButton {
            id: inviteButton

            objectName: "invite"
            implicitWidth: inviteRow.implicitWidth + 24
            implicitHeight: 40
            hoverEnabled: true
            Accessible.name: "Invite"
            Accessible.description: "Copies the invite link"
            onClicked: bar.invite()

            background: Rectangle {
                radius: height / 2
                color: inviteButton.down ? "#33FFFFFF" : (inviteButton.hovered ? "#14FFFFFF" : "transparent")
            }

            contentItem: Item {
                Row {
                    id: inviteRow

                    anchors.centerIn: parent
                    spacing: 8

                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "link"
                        size: 18
                        color: "#B3FFFFFF"
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Invite"
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: 600
                        color: "#B3FFFFFF"
                    }
                }
            }
        }
    }
}
