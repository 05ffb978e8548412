import QtQuick
import QtQuick.Layouts
import Zelvaro

// `EndView`: the whole screen once the meeting is over or joining failed: why, and the way home.
Rectangle {
    id: end

    property string heading
    property string detail
    readonly property var theme: Brand.buildTheme()

    signal back

    color: theme.background

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, end.width - 48)
        spacing: 0

        Text {
            objectName: "end-title"
            Layout.fillWidth: true
            text: end.heading
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 22
            font.weight: 700
            color: end.theme.ink
        }

        Text {
            objectName: "end-detail"
            Layout.fillWidth: true
            Layout.topMargin: 8
            visible: end.detail !== ""
            text: end.detail
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "#4A5370"
        }

        FilledButton {
            objectName: "back-home"
            Layout.topMargin: 24
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 220
            text: "Back to home"
            onClicked: end.back()
        }
    }
}
