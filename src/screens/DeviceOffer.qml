import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvaro

// A device plugged in while Zelvaro runs, offered for use: "<name> is connected." with "Use it" and "Not now".
Rectangle {
    id: offer

    required property DeviceController devices

    objectName: "device-offer"
    visible: devices.offer !== ""
    implicitWidth: offerRow.implicitWidth + 24
    implicitHeight: offerRow.implicitHeight + 16
    radius: 8
    color: "#E8F0FE"

    RowLayout {
        id: offerRow

        x: 12
        y: 8
        width: parent.width - 24

        Text {
            Layout.fillWidth: true
            text: offer.devices.offer + " is connected."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#202124"
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        Button {
            objectName: "use-offer"
            text: "Use it"
            flat: true
            onClicked: offer.devices.acceptOffer()
        }

        Button {
            objectName: "dismiss-offer"
            text: "Not now"
            flat: true
            onClicked: offer.devices.dismissOffer()
        }
    }
}
