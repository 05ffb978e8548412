import QtQuick
import Zelvaro
import QtQuick.Controls.Material

// The filled button of the theme: stadium shape, 50 high, 16/600 label, brand blue.
Button {
    id: button

    property string iconName

    implicitHeight: theme.buttonHeight
    font.pixelSize: theme.buttonFontSize
    font.weight: theme.buttonFontWeight
    font.capitalization: Font.MixedCase
    readonly property var theme: Brand.buildTheme()

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row

            anchors.centerIn: parent
            spacing: 8

            Icon {
                visible: button.iconName !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: button.iconName
                size: 20
                color: label.color
            }

            Text {
                id: label

                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font: button.font
                textFormat: Text.PlainText
                color: button.enabled ? "white" : Qt.rgba(0, 0, 0, 0.38)
            }
        }
    }

    background: Rectangle {
        implicitWidth: 64
        radius: height / 2
        color: button.enabled ? (button.down ? Qt.darker(button.theme.primary, 1.15) : button.theme.primary) : Qt.rgba(0, 0, 0, 0.12)
    }
}
