import QtQuick
import Zelvaro

// A short message at the bottom of the window, gone after four seconds.
Rectangle {
    id: bar

    property alias text: label.text
    property int duration: 4000

    function show(message) {
        label.text = message;
        visible = true;
        hideTimer.restart();
    }

    visible: false
    anchors.bottom: parent.bottom
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottomMargin: 16
    width: Math.min(parent.width - 32, label.implicitWidth + 48)
    height: label.implicitHeight + 28
    radius: 4
    color: "#323232"
    z: 1000
    // Announced by screen readers as it changes.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: label.text

    Text {
        id: label

        // The bar itself carries the message.
        Accessible.ignored: true
        anchors.centerIn: parent
        width: parent.width - 48
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: "white"
        font.pixelSize: 14
    }

    Timer {
        id: hideTimer

        interval: bar.duration
        onTriggered: bar.visible = false
    }
}
