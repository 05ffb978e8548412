import QtQuick
import QtQuick.Controls.Material
import Zelvaro

// A circular device switch over the preview: translucent white while on, red while off, dimmed while unavailable.
// For assistive technology a toggle, checked while on: the tooltip names what a press does, `description` the state.
AbstractButton {
    id: toggle

    property bool on
    property string iconName
    property string tooltip
    property string description
    // Off for a button that opens something rather than switching a device.
    property bool toggles: true

    implicitWidth: 24 + 2 * 12
    implicitHeight: implicitWidth
    hoverEnabled: true
    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.text: tooltip
    Accessible.name: tooltip
    Accessible.description: description
    Accessible.checkable: toggles
    Accessible.checked: toggles && on

    background: Rectangle {
        radius: width / 2
        color: toggle.on ? Qt.rgba(1, 1, 1, 0.24) : Brand.error
    }

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: toggle.iconName
            size: 24
            color: toggle.enabled ? "white" : Qt.rgba(1, 1, 1, 0.38)
        }
    }
}
