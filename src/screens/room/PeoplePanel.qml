import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvaro

// `PeoplePanel`: everybody in the meeting, the local user first; a host can mute and remove the others (a removal is
// confirmed first: it cannot be taken back).
ColumnLayout {
    id: panel

    required property RoomController controller
    required property var meeting
    // Read once for all rows; false while the panel is being torn down.
    readonly property bool isHost: meeting ? meeting.isHost : false

    signal close

    spacing: 0

    component TextAction: AbstractButton {
        id: action

        property color textColor

        implicitWidth: label.implicitWidth + 16
        implicitHeight: 36
        hoverEnabled: true

        background: Rectangle {
            radius: 18
            color: action.down ? "#33FFFFFF" : (action.hovered ? "#14FFFFFF" : "transparent")
        }

        contentItem: Text {
            id: label

            text: action.text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 14
            font.weight: 600
            color: action.textColor
        }
    }

    PanelHeader {
        objectName: "people-header"
        Layout.fillWidth: true
        title: "People (" + (panel.controller.people.count + 1) + ")"
        onClose: panel.close()
    }

    ListView {
        objectName: "people-list"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: panel.controller.people

        header: Item {
            width: ListView.view.width
            height: 48

            Text {
                objectName: "person-me"
                anchors.verticalCenter: parent.verticalCenter
                x: 16
                width: parent.width - 32
                text: panel.meeting.myName + " (you)" + (panel.meeting.isHost ? " · host" : "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
            }
        }

        delegate: Item {
            id: person

            required property var row
            required property int index

            objectName: "person-" + index
            width: ListView.view.width
            height: 48
            Accessible.role: Accessible.ListItem
            Accessible.name: person.row.name + (person.row.isHost ? ", host" : "") + (person.row.handRaised ? ", hand raised" : "") + (person.row.micMuted ? ", muted" : "")

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 8
                spacing: 4

                Text {
                    objectName: "person-name"
                    Layout.fillWidth: true
                    text: (person.row.handRaised ? "✋ " : "") + person.row.name + (person.row.isHost ? " · host" : "")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: "white"
                }

                Icon {
                    objectName: "person-mic"
                    name: person.row.micMuted ? "mic-off" : "mic"
                    size: 18
                    color: person.row.micMuted ? "#FF5252" : "#8AFFFFFF"
                }

                TextAction {
                    objectName: "mute-" + person.index
                    visible: panel.isHost && !person.row.micMuted
                    text: "Mute"
                    // Brand blue lightened for the dark panel: 5.8:1 (brand blue itself is 2.9:1 there).
                    textColor: "#7490F0"
                    Accessible.name: "Mute " + person.row.name
                    onClicked: panel.controller.muteOther(person.row.id)
                }

                TextAction {
                    objectName: "remove-" + person.index
                    visible: panel.isHost
                    text: "Remove"
                    textColor: "#FF5252"
                    Accessible.name: "Remove " + person.row.name
                    onClicked: confirmRemove.ask(person.row.id, person.row.name)
                }
            }
        }
    }

    Dialog {
        id: confirmRemove

        property string peerId
        property string name

        function ask(peerId, name) {
            confirmRemove.peerId = peerId;
            confirmRemove.name = name;
            confirmRemove.open();
        }

        objectName: "remove-confirm"
        modal: true
        anchors.centerIn: parent
        width: Math.min(320, panel.width - 32)
        onAccepted: panel.controller.removeOther(confirmRemove.peerId)

        Text {
            objectName: "remove-question"
            width: parent.width
            text: "Remove " + confirmRemove.name + " from the meeting?"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            font.pixelSize: 16
            color: Brand.ink
        }

        footer: DialogButtonBox {
            Button {
                objectName: "remove-cancel"
                text: "Cancel"
                flat: true
                font.capitalization: Font.MixedCase
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }

            Button {
                objectName: "remove-ok"
                text: "Remove"
                flat: true
                font.capitalization: Font.MixedCase
                Material.foreground: "#DC2626"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }
}
