import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvaro

// Between the home screen and the room: preview with device toggles, name and passcode, and the join.
Page {
    id: screen

    // Set by the pusher (StackView in 6.4 cannot fill required properties of a pushed page).
    property var info
    // The page that takes this one's place once joined, given the new Meeting as "meeting".
    property Component roomPage
    readonly property var theme: Brand.buildTheme()
    readonly property bool wide: width > 760

    // Enter in a field joins, as the button does (and as it, not twice while joining).
    function join() {
        if (!controller.joining)
            controller.join();
    }

    background: Rectangle {
        color: screen.theme.background
    }

    StackView.onActivated: nameField.input.forceActiveFocus()

    PreJoinController {
        id: controller

        info: screen.info
        Component.onCompleted: openMedia()
        onJoined: meeting => screen.StackView.view.replace(screen, screen.roomPage, {
                    "meeting": meeting,
                    "code": screen.info.id,
                    "server": AppSettings.server
                })
    }

    header: ToolBar {
        Material.background: screen.theme.background
        Material.elevation: 0

        RowLayout {
            anchors.fill: parent

            ToolButton {
                objectName: "back"
                onClicked: screen.StackView.view.pop()
                Accessible.name: "Back"

                contentItem: Icon {
                    name: "back"
                    color: screen.theme.ink
                }
            }

            Logo {
            }

            Item {
                Layout.fillWidth: true
            }
        }
    }

    Flickable {
        id: scroller

        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height + 40
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
        }

        GridLayout {
            id: content

            width: Math.min(1000, scroller.width - 40)
            x: (scroller.width - width) / 2
            y: 20
            columns: screen.wide ? 2 : 1
            columnSpacing: 32
            rowSpacing: 20

            Rectangle {
                id: preview

                objectName: "preview"
                Layout.preferredWidth: screen.wide ? (content.width - 32) * 7 / 12 : content.width
                Layout.preferredHeight: Layout.preferredWidth / 1.7777777777777777
                Layout.alignment: Qt.AlignTop
                radius: 16
                color: "#0F1320"
                clip: true

                // The camera through the media engine's renderer, mirrored as people expect to see themselves.
                Video {
                    objectName: "preview-video"
                    anchors.fill: parent
                    visible: controller.showsVideo
                    stream: controller.previewStream
                    mirror: true
                    fit: "cover"
                }

                // The picture's corners follow the rounded box: the page colour covers what lies outside it.
                Rectangle {
                    x: -8
                    y: -8
                    width: parent.width + 16
                    height: parent.height + 16
                    radius: parent.radius + 8
                    color: "transparent"
                    border.width: 8
                    border.color: screen.theme.background
                }

                Rectangle {
                    objectName: "preview-letter"
                    visible: !controller.showsVideo
                    anchors.centerIn: parent
                    width: 80
                    height: 80
                    radius: 40
                    color: Brand.blue

                    Text {
                        anchors.centerIn: parent
                        text: controller.initial
                        textFormat: Text.PlainText
                        font.pixelSize: 30
                        color: "white"
                    }
                }

                Row {
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 12
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 12

                    RoundToggle {
                        objectName: "mic-toggle"
                        on: controller.micOn
                        enabled: controller.hasAudio
                        iconName: on ? "mic" : "mic-off"
                        tooltip: controller.micProblem || (on ? "Turn off microphone" : "Turn on microphone")
                        description: on ? "Microphone on" : "Microphone off"
                        onClicked: controller.toggleMic()
                    }

                    RoundToggle {
                        objectName: "cam-toggle"
                        on: controller.camOn
                        enabled: controller.hasVideo
                        iconName: on ? "videocam" : "videocam-off"
                        tooltip: controller.camProblem || (on ? "Turn off camera" : "Turn on camera")
                        description: on ? "Camera on" : "Camera off"
                        onClicked: controller.toggleCam()
                    }

                    RoundToggle {
                        objectName: "device-settings"
                        on: true
                        toggles: false
                        iconName: "gear"
                        tooltip: "Audio and video settings"
                        onClicked: deviceSheet.open()
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 0

                Text {
                    Layout.fillWidth: true
                    text: screen.info.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 24
                    font.bold: true
                    color: screen.theme.ink
                }

                Text {
                    text: screen.info.id
                    textFormat: Text.PlainText
                    font.family: Brand.monospaceFamily
                    color: Brand.muted
                }

                Text {
                    objectName: "host-line"
                    Layout.topMargin: 6
                    visible: controller.isHost
                    text: "You're the host of this meeting"
                    textFormat: Text.PlainText
                    // Brand teal is 2.6:1 on white; this shade of it 4.9:1.
                    color: "#0D7F6C"
                }

                Field {
                    id: nameField

                    Layout.fillWidth: true
                    Layout.topMargin: 20
                    input.objectName: "name-field"
                    label: "Your name"
                    limit: 64
                    text: controller.name
                    onEdited: controller.name = text
                    onAccepted: screen.join()
                }

                Field {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    visible: controller.asksPasscode
                    input.objectName: "pass-field"
                    label: "Passcode"
                    masked: true
                    onEdited: controller.passcode = text
                    onAccepted: screen.join()
                }

                Text {
                    objectName: "notice"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    visible: controller.notice !== ""
                    text: controller.notice
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    // 4.7:1 on white (the brighter amber was 2.8:1).
                    color: "#BF5300"
                }

                // The camera or microphone the user chose went away, or could not be opened.
                Text {
                    objectName: "device-notice"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    visible: controller.devices.notice !== ""
                    text: controller.devices.notice
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: "#BF5300"
                }

                DeviceOffer {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    devices: controller.devices
                }

                Text {
                    objectName: "join-error"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    visible: controller.error !== ""
                    text: controller.error
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Brand.error
                }

                FilledButton {
                    objectName: "join-now"
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    text: controller.joining ? "Joining…" : "Join now"
                    enabled: !controller.joining
                    onClicked: screen.join()
                }
            }
        }
    }

    DeviceSheet {
        id: deviceSheet

        devices: controller.devices
    }
}
