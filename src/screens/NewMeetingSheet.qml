import QtQuick
import Zelvaro
import QtQuick.Controls.Material

// The bottom sheet that creates a meeting: optional name and passcode; closes itself with the created meeting.
Drawer {
    id: sheet

    readonly property var theme: Brand.buildTheme()

    signal created(var meeting)

    // Enter in a field creates, as the button does (and as it, not twice while creating).
    function create() {
        if (!controller.busy)
            controller.create(titleField.text, passcodeField.text);
    }

    edge: Qt.BottomEdge
    modal: true
    width: parent ? parent.width : 0
    height: Math.min(content.implicitHeight + 48, parent ? parent.height : content.implicitHeight)
    onOpened: titleField.input.forceActiveFocus()
    onClosed: {
        // A creation still running when the sheet goes reports nothing: no host key, no dialog.
        controller.discard();
        destroy();
    }

    NewMeetingController {
        id: controller

        onCreated: meeting => {
            sheet.created(meeting);
            sheet.close();
        }
    }

    background: Rectangle {
        color: sheet.theme.background
        radius: 16

        // Only the top corners are rounded: the sheet stands on the window's bottom edge.
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
    }

    Column {
        id: content

        x: 24
        y: 24
        width: sheet.width - 48
        spacing: 16

        Text {
            text: "Start a meeting"
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.weight: 700
            color: sheet.theme.ink
        }

        Text {
            width: parent.width
            text: "You'll get a link to share. You are the host."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: sheet.theme.muted
        }

        Field {
            id: titleField

            width: parent.width
            input.objectName: "title-field"
            label: "Meeting name"
            hint: "e.g. Weekly team call"
            limit: 120
            onAccepted: sheet.create()
        }

        Field {
            id: passcodeField

            width: parent.width
            input.objectName: "passcode-field"
            label: "Passcode (optional)"
            hint: "4 to 32 characters"
            limit: 32
            masked: true
            onAccepted: sheet.create()
        }

        Text {
            objectName: "create-error"
            visible: controller.error !== ""
            width: parent.width
            text: controller.error
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: sheet.theme.error
        }

        FilledButton {
            objectName: "create"
            width: parent.width
            text: controller.busy ? "Creating…" : "Create meeting"
            enabled: !controller.busy
            onClicked: sheet.create()
        }
    }
}
