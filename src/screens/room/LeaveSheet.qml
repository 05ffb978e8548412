import QtQuick
import QtQuick.Controls.Material
import Zelvaro

// The leave choice: a sheet from the bottom edge, as tall as its rows (the host's two, or "Leave meeting" alone when
// `canEnd` is off). `chose` gives "leave" or "end"; dismissing the sheet (a tap beside it, Escape) gives nothing.
Drawer {
    id: sheet

    property bool canEnd: true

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
            visible: sheet.canEnd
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
