import QtQuick
import QtQuick.Controls.Material
import Zelvaro

// The host's leave choice: a sheet from the bottom edge, as tall as its two rows. `chose` gives "leave" or
// "end"; dismissing the sheet gives nothing.
Drawer {
    id: sheet

    signal chose(string answer)

    component Choice: ItemDelegate {
        id: choice

        property string iconName
        property color tint
        property int weight: 400

        width: sheet.width
        height: 56
        leftPadding: 24

        contentItem: Row {
            spacing: 16

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: choice.iconName
                color: choice.tint
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: choice.text
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: choice.weight
                color: choice.tint
            }
        }
    }

    objectName: "leave-sheet"
    edge: Qt.BottomEdge
    width: parent ? parent.width : 0
    height: choices.implicitHeight + 16
    dragMargin: 0
    modal: true

    background: Rectangle {
        color: "white"
        radius: 16

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
    }

    Column {
        id: choices

        y: 8
        width: sheet.width

        Choice {
            objectName: "leave-choice"
            iconName: "exit"
            tint: Brand.ink
            text: "Leave meeting"
            onClicked: {
                sheet.close();
                sheet.chose("leave");
            }
        }

        Choice {
            objectName: "end-choice"
            iconName: "call-end"
            tint: "#DC2626"
            weight: 600
            text: "End meeting for all"
            onClicked: {
                sheet.close();
                sheet.chose("end");
            }
        }
    }
}
