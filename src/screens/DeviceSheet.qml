import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvaro

// The device settings, from the pre-join screen and from the room: the camera with its picture, the microphone with
// its level, the speaker with a test sound, and the meeting's alerts. A device plugged in meanwhile is offered; one
// that went away is told.
Popup {
    id: sheet

    required property DeviceController devices
    readonly property var theme: Brand.buildTheme()

    component Heading: Text {
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Medium
        color: sheet.theme.ink
    }

    // A device list; an empty one says that nothing of the kind is there.
    component Choice: ComboBox {
        id: choice

        property var ids: []
        property string current
        property string none
        // A first entry for the system's choice, where the list has one.
        property string systemEntry: ""

        signal chose(string id)

        Layout.fillWidth: true
        enabled: ids.length > 0 && !sheet.devices.switching
        model: ids.length > 0 ? (systemEntry !== "" ? [systemEntry].concat(ids) : ids) : [none]
        currentIndex: systemEntry !== "" ? ids.indexOf(current) + 1 : Math.max(0, ids.indexOf(current))
        Accessible.name: none
        onActivated: index => chose(systemEntry !== "" && index === 0 ? "" : ids[systemEntry !== "" ? index - 1 : index])
    }

    objectName: "device-sheet"
    anchors.centerIn: Overlay.overlay
    width: Math.min(440, parent ? parent.width - 32 : 440)
    modal: true
    focus: true
    padding: 24
    onVisibleChanged: sheet.devices.setMetering(visible)

    background: Rectangle {
        color: sheet.theme.background
        radius: 16
    }

    ColumnLayout {
        width: parent.width
        spacing: 10

        Text {
            text: "Audio and video"
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.bold: true
            color: sheet.theme.ink
        }

        DeviceOffer {
            Layout.fillWidth: true
            devices: sheet.devices
        }

        Text {
            objectName: "device-notice"
            Layout.fillWidth: true
            visible: sheet.devices.notice !== ""
            text: sheet.devices.notice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            // 4.7:1 on white.
            color: "#BF5300"
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        Heading {
            text: "Camera"
        }

        Choice {
            objectName: "camera-choice"
            ids: sheet.devices.cameras
            current: sheet.devices.camera
            none: "No camera found"
            Accessible.name: "Camera"
            onChose: id => sheet.devices.chooseCamera(id)
        }

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 192
            implicitHeight: 108
            radius: 8
            clip: true
            color: "#202124"
            visible: sheet.devices.camera !== ""

            Video {
                anchors.fill: parent
                stream: sheet.visible ? sheet.devices.preview : undefined
                mirror: true
            }
        }

        // What the camera really sends, which can fall short of what was asked.
        Text {
            objectName: "camera-format"
            Layout.alignment: Qt.AlignHCenter
            visible: sheet.devices.camera !== "" && text !== ""
            text: sheet.devices.cameraFormat
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: sheet.theme.muted
        }

        Heading {
            text: "Microphone"
        }

        Choice {
            objectName: "microphone-choice"
            ids: sheet.devices.microphones
            current: sheet.devices.microphone
            none: "No microphone found"
            Accessible.name: "Microphone"
            onChose: id => sheet.devices.chooseMicrophone(id)
        }

        // The microphone's level, so the user sees it hears them.
        Rectangle {
            objectName: "mic-level"
            Layout.fillWidth: true
            implicitHeight: 6
            radius: 3
            color: "#E0E3EA"
            Accessible.role: Accessible.ProgressBar
            Accessible.name: "Microphone level"

            Rectangle {
                width: parent.width * Math.min(1, Math.sqrt(sheet.devices.micLevel))
                height: parent.height
                radius: parent.radius
                color: "#1E8E3E"
            }
        }

        Heading {
            text: "Speaker"
        }

        RowLayout {
            Layout.fillWidth: true

            Choice {
                objectName: "speaker-choice"
                ids: sheet.devices.speakers
                current: sheet.devices.speaker
                none: "System default"
                systemEntry: "System default"
                enabled: !sheet.devices.switching
                Accessible.name: "Speaker"
                onChose: id => sheet.devices.chooseSpeaker(id)
            }

            Button {
                objectName: "test-speaker"
                text: "Test"
                Accessible.name: "Play a test sound"
                onClicked: sheet.devices.testSpeaker()
            }
        }

        Heading {
            text: "Alerts"
        }

        // Heard and shown only in a meeting; each remembered.
        Switch {
            objectName: "sounds-switch"
            Layout.fillWidth: true
            text: "Sounds for joins, leaves and messages"
            checked: AppSettings.sounds
            onToggled: AppSettings.sounds = checked
        }

        Switch {
            objectName: "notifications-switch"
            Layout.fillWidth: true
            text: "Message notifications in the background"
            checked: AppSettings.messageNotifications
            onToggled: AppSettings.messageNotifications = checked
        }

        Button {
            objectName: "device-done"
            Layout.alignment: Qt.AlignRight
            text: "Done"
            highlighted: true
            onClicked: sheet.close()
        }
    }
}
