import QtQuick
import Zelvaro
import QtQuick.Controls.Material

// The outlined button of the theme: same shape and label as the filled one, a thin border instead of a fill.
Button {
    id: button

    readonly property var theme: Brand.buildTheme()
    property bool working: false

    implicitHeight: theme.buttonHeight
    font.pixelSize: theme.buttonFontSize
    font.weight: theme.buttonFontWeight
    font.capitalization: Font.MixedCase

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight

        Text {
            id: label

            anchors.centerIn: parent
            visible: !button.working
            text: button.text
            font: button.font
            textFormat: Text.PlainText
            color: button.enabled ? button.theme.primary : Qt.rgba(0, 0, 0, 0.38)
        }

        BusyIndicator {
            anchors.centerIn: parent
            visible: button.working
            running: visible
            width: 20
            height: 20
            padding: 0
        }
    }

    background: Rectangle {
        implicitWidth: 64
        radius: height / 2
        color: button.down ? Qt.rgba(0, 0, 0, 0.06) : "transparent"
        border.width: 1
        border.color: button.enabled ? button.theme.outline : Qt.rgba(0, 0, 0, 0.12)
    }
}
