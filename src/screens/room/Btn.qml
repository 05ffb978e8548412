import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Zelvaro

// `Btn`: a circle 12 px larger than its 22 px icon on every side, red when `danger`, brand blue when
// `active`, translucent white otherwise, with 4 px of space on either side. `label` is the accessible name and, with
// the `shortcut` when there is one, the tooltip; `badge` shows a count on the upper end corner when above 0. A
// `checkable` button is a toggle for assistive technology: `checked` while what it switches is on, and `description`
// says that state in words (the label names what a press does).
Item {
    id: btn

    property string label
    property string iconName
    property string shortcut
    property bool danger: false
    property bool active: false
    property int badge: 0
    property bool checkable: false
    property bool checked: false
    property string description
    readonly property color fill: danger ? "#DC2626" : (active ? "#2A55E8" : "#1FFFFFFF")
    readonly property alias hovered: circle.hovered

    signal tap

    implicitWidth: circle.width + 8
    implicitHeight: circle.height

    AbstractButton {
        id: circle

        objectName: "circle"
        x: 4
        width: 22 + 2 * 12
        height: width
        hoverEnabled: true
        focusPolicy: Qt.TabFocus
        ToolTip.visible: hovered
        ToolTip.delay: 400
        ToolTip.text: btn.shortcut !== "" ? btn.label + " (" + btn.shortcut + ")" : btn.label
        Accessible.role: Accessible.Button
        Accessible.name: btn.label
        Accessible.description: btn.badge > 0 ? btn.badge + " unread" : btn.description
        Accessible.checkable: btn.checkable
        Accessible.checked: btn.checked
        onClicked: btn.tap()

        background: Rectangle {
            radius: width / 2
            color: btn.fill

            Ripple {
                width: parent.width
                height: parent.height
                clip: true
                clipRadius: width / 2
                pressed: circle.pressed
                anchor: circle
                active: circle.down || circle.visualFocus || circle.hovered
                color: "#33FFFFFF"
            }
        }

        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: btn.iconName
                size: 22
                color: "white"
            }
        }
    }

    Rectangle {
        objectName: "badge"
        visible: btn.badge > 0
        x: circle.x + circle.width - width + 4
        y: -4
        width: Math.max(18, count.implicitWidth + 8)
        height: 18
        radius: 9
        color: "#13B59B"

        Text {
            id: count

            anchors.centerIn: parent
            text: String(btn.badge)
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: 600
            // White on teal is 2.6:1; the ink is 7.1:1.
            color: Brand.ink
        }
    }
}
