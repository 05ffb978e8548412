import QtQuick
import Zelvaro
import QtQuick.Controls.Material

// Changes or resets the address of the meeting service.
Dialog {
    id: dialog

    readonly property var theme: Brand.buildTheme()

    function finish(address) {
        AppSettings.saveServer(address);
        close();
    }

    title: "Server"
    modal: true
    anchors.centerIn: parent
    width: Math.min(480, parent ? parent.width - 48 : 480)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: address.input.forceActiveFocus()
    onClosed: destroy()

    Column {
        width: parent.width
        spacing: 16

        Text {
            width: parent.width
            text: "The Zelvaro address this app connects to."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: dialog.theme.muted
        }

        Field {
            id: address

            width: parent.width
            input.objectName: "server-field"
            label: "Address"
            text: AppSettings.server
            onAccepted: dialog.finish(address.text)
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "reset"
            text: "Reset"
            flat: true
            font.capitalization: Font.MixedCase
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.finish(AppSettings.defaultServer)
        }

        FilledButton {
            objectName: "save"
            text: "Save"
            implicitWidth: Math.max(100, implicitContentWidth + 48)
            implicitHeight: 44
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.finish(address.text)
        }
    }
}
