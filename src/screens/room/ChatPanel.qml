import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvaro

// `ChatPanel`: the chat history, newest at the end and brought into view at every change of the meeting,
// and the field that sends a message to everybody. Lives only while the drawer shows it: the unsent text goes with it.
ColumnLayout {
    id: panel

    required property RoomController controller
    required property var meeting
    readonly property int limit: 2000

    signal close

    // Sends what the field holds and clears it at once, whatever the send's fate.
    function send(text) {
        panel.controller.sendChat(text);
        field.clear();
    }

    function jumpToEnd() {
        if (history.count > 0)
            history.positionViewAtEnd();
    }

    spacing: 0
    Component.onCompleted: Qt.callLater(jumpToEnd)

    Connections {
        target: panel.meeting

        function onChanged() {
            if (panel)  // null while the panel is being torn down
                Qt.callLater(panel.jumpToEnd);
        }
    }

    PanelHeader {
        objectName: "chat-header"
        Layout.fillWidth: true
        title: "Chat"
        onClose: panel.close()
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        Text {
            objectName: "chat-notice"
            visible: history.count === 0
            x: 16
            y: 8
            width: parent.width - 32
            text: "Messages are seen by everyone in the meeting and aren't saved afterwards."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#8AFFFFFF"
        }

        ListView {
            id: history

            objectName: "chat-history"
            visible: count > 0
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: panel.controller.chat
            ScrollBar.vertical: ScrollBar {
            }

            delegate: Column {
                id: entry

                required property var row
                required property int index

                objectName: "chat-" + index
                width: ListView.view.width
                bottomPadding: 12
                // One entry for assistive technology: who and when, then the message.
                Accessible.role: Accessible.ListItem
                Accessible.name: entry.row.caption + ": " + entry.row.text

                Text {
                    objectName: "chat-caption"
                    width: parent.width
                    text: entry.row.caption
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: "#8AFFFFFF"
                }

                Text {
                    objectName: "chat-text"
                    width: parent.width
                    text: entry.row.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: "white"
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 12
        spacing: 4

        TextField {
            id: field

            objectName: "chat-field"
            // The chat opens ready to type.
            focus: true
            Layout.fillWidth: true
            leftPadding: 20
            rightPadding: 20
            topPadding: 12
            bottomPadding: 12
            color: "white"
            placeholderText: "Send a message"
            // 4.9:1 on the field (38 % white was 3.2:1).
            placeholderTextColor: "#8AFFFFFF"
            Accessible.name: "Chat message"
            Accessible.description: placeholderText
            selectByMouse: true
            onAccepted: panel.send(text)
            // At most 2000 user-perceived characters: typing beyond is refused, a paste is cut.
            onTextChanged: limiter.apply()

            LengthLimit {
                id: limiter

                editor: field
                limit: panel.limit
            }

            background: Rectangle {
                implicitHeight: 48
                radius: 24
                color: "#1AFFFFFF"
            }
        }

        ToolButton {
            objectName: "chat-send"
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: "Send"
            Accessible.name: "Send"
            onClicked: panel.send(field.text)

            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 24

                Icon {
                    anchors.centerIn: parent
                    name: "send"
                    // Brand blue lightened to stand out on the dark panel (brand blue itself is 2.9:1 there).
                    color: "#7490F0"
                }
            }
        }
    }
}
