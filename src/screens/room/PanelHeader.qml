import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvaro

// `PanelHeader`: a drawer panel's title with the "Close" button.
Item {
    id: header

    property string title

    signal close

    implicitHeight: row.implicitHeight + 16

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 4
        anchors.topMargin: 8
        anchors.bottomMargin: 8

        Text {
            objectName: "panel-title"
            Layout.fillWidth: true
            text: header.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 18
            font.weight: 600
            color: "white"
        }

        ToolButton {
            objectName: "panel-close"
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: "Close"
            Accessible.name: "Close"
            onClicked: header.close()

            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 24

                Icon {
                    anchors.centerIn: parent
                    name: "close"
                    color: "#B3FFFFFF"
                }
            }
        }
    }
}
