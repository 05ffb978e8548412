import QtQuick
import Zelvaro
import QtQuick.Controls.Material

// Shows a created meeting's code and invite link; "Start now" goes on to join it.
Dialog {
    id: dialog

    required property var meeting
    required property string link
    readonly property var theme: Brand.buildTheme()

    signal copied
    signal startNow

    title: "Your meeting is ready"
    modal: true
    anchors.centerIn: parent
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: destroy()

    Column {
        spacing: 8

        Text {
            text: dialog.meeting.title
            textFormat: Text.PlainText
            color: dialog.theme.muted
        }

        Text {
            text: "MEETING CODE"
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.letterSpacing: 1
            color: dialog.theme.muted
        }

        TextEdit {
            objectName: "meeting-code"
            Accessible.name: "Meeting code"
            text: dialog.meeting.id
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            font.family: Brand.monospaceFamily
            font.pixelSize: 24
            font.letterSpacing: 2
            color: dialog.theme.ink
        }

        TextEdit {
            objectName: "invite-link"
            Accessible.name: "Invite link"
            text: dialog.link
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            color: Brand.blue
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "copy-invite"
            text: "Copy invite"
            flat: true
            font.capitalization: Font.MixedCase
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: {
                TextTools.copy(dialog.link);
                dialog.copied();
            }
        }

        FilledButton {
            objectName: "start-now"
            text: "Start now"
            implicitWidth: Math.max(120, implicitContentWidth + 48)
            implicitHeight: 44
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: {
                dialog.startNow();
                dialog.close();
            }
        }
    }
}
