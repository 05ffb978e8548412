import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvaro

// The room screen: starts the Meeting it was given, shows the running room (top bar, stage with reactions
// and the status, unstable-connection or flash label, control bar, side drawer with the chat or the people) or the end view, and disposes
// of the Meeting when it closes. Placed by the pre-join screen with the navigator's replace.
Item {
    id: screen

    // Set by the pre-join screen (StackView in 6.4 cannot fill required properties of a pushed page).
    property var meeting
    property string code
    property string server
    // The application's snack bar, when there is one.
    property Item snackBar
    readonly property bool ended: logic.error !== "" || (meeting !== undefined && meeting !== null && meeting.status === Meeting.Ended)
    readonly property alias controller: logic
    // The meeting's title while the room runs (the window shows it), empty otherwise.
    readonly property string meetingTitle: !ended && meeting ? meeting.title : ""

    // "Back to home": the room closes and the home screen beneath shows again.
    function close() {
        if (screen.StackView.view)
            screen.StackView.view.pop();
    }

    objectName: "room"

    RoomController {
        id: logic

        meeting: screen.meeting
        code: screen.code
        server: screen.server
    }

    Component.onCompleted: logic.start()

    Loader {
        objectName: "running-room"
        anchors.fill: parent
        active: !screen.ended && !!screen.meeting
        sourceComponent: running
    }

    Loader {
        anchors.fill: parent
        active: screen.ended
        sourceComponent: EndView {
            objectName: "end-view"
            heading: logic.error !== "" ? "Couldn't join" : (screen.meeting.endReason !== "" ? screen.meeting.endReason : "Meeting ended")
            detail: logic.error
            onBack: screen.close()
        }
    }

    Component {
        id: running

        Rectangle {
            id: room

            // `_openPanel`: the panel to show, the Meeting's chatOpen, then the drawer.
            function openPanel(name) {
                logic.openPanel(name);
                drawer.open();
            }

            // A participant's button leaves at once; the host, or anyone asked to confirm, chooses on the sheet.
            function leave(confirm) {
                if (!screen.meeting.isHost && !confirm)
                    return logic.leave();
                leaveSheet.canEnd = screen.meeting.isHost;
                leaveSheet.open();
            }

            color: "#0F1320"

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                TopBar {
                    objectName: "top-bar"
                    Layout.fillWidth: true
                    meeting: screen.meeting
                    code: screen.code
                    onInvite: {
                        logic.invite();
                        if (screen.snackBar)
                            screen.snackBar.show("Invite link copied");
                    }
                }

                Item {
                    objectName: "stage-area"
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    Stage {
                        objectName: "stage"
                        anchors.fill: parent
                        controller: logic
                    }

                    Reactions {
                        objectName: "reactions"
                        anchors.left: parent.left
                        anchors.bottom: parent.bottom
                        anchors.leftMargin: 16
                        anchors.bottomMargin: 16
                        controller: logic
                    }

                    Pill {
                        objectName: "status-pill"
                        alert: true
                        visible: screen.meeting.status !== Meeting.Joined
                        anchors.top: parent.top
                        anchors.topMargin: 8
                        anchors.horizontalCenter: parent.horizontalCenter
                        maximumWidth: parent.width - 32
                        color: Brand.warning
                        darkText: true
                        label: screen.meeting.status === Meeting.Connecting ? "Connecting…" : "Connection lost. Reconnecting…"
                    }

                    // In the status label's place, which is free while joined: the own uplink is poor.
                    Pill {
                        objectName: "unstable-pill"
                        alert: true
                        visible: screen.meeting.status === Meeting.Joined && logic.connectionUnstable
                        anchors.top: parent.top
                        anchors.topMargin: 8
                        anchors.horizontalCenter: parent.horizontalCenter
                        maximumWidth: parent.width - 32
                        color: Brand.warning
                        darkText: true
                        label: "Your connection is unstable"
                    }

                    // A device that went away, and what took its place; a device that came, offered.
                    Column {
                        anchors.top: parent.top
                        anchors.topMargin: 48
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 8

                        Pill {
                            objectName: "device-pill"
                            alert: true
                            visible: logic.devices.notice !== ""
                            anchors.horizontalCenter: parent.horizontalCenter
                            maximumWidth: room.width - 32
                            color: "#DD000000"
                            darkText: false
                            label: logic.devices.notice
                        }

                        DeviceOffer {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(implicitWidth, room.width - 32)
                            devices: logic.devices
                        }
                    }

                    Pill {
                        objectName: "flash-pill"
                        alert: true
                        visible: screen.meeting.status === Meeting.Joined && screen.meeting.flash !== ""
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 16
                        anchors.horizontalCenter: parent.horizontalCenter
                        maximumWidth: parent.width - 32
                        color: "#DD000000"
                        darkText: false
                        label: screen.meeting.flash
                    }
                }

                Controls {
                    objectName: "controls"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: Math.min(room.width, contentWidth)
                    meeting: screen.meeting
                    controller: logic
                    onChat: room.openPanel("chat")
                    onPeople: room.openPanel("people")
                    onLeave: confirm => room.leave(confirm)
                    onShare: logic.share()
                    onSettings: deviceSheet.open()
                }
            }

            Drawer {
                id: drawer

                objectName: "side-drawer"
                edge: Qt.RightEdge
                width: Math.min(screen.Window.width > 0 ? screen.Window.width : room.width, 360)
                height: room.height
                dragMargin: 0
                onOpened: logic.drawerChanged(true)
                onClosed: logic.drawerChanged(false)

                background: Rectangle {
                    color: "#151A2B"
                }

                Loader {
                    objectName: "drawer-content"
                    anchors.fill: parent
                    // A focus scope: the chat field takes the focus within.
                    focus: true
                    // The panel lives while the drawer shows: its unsent text and scroll go when it closes.
                    active: drawer.visible
                    sourceComponent: logic.panel === "chat" ? chatPanel : peoplePanel
                }

                Component {
                    id: chatPanel

                    ChatPanel {
                        objectName: "chat-panel"
                        controller: logic
                        meeting: screen.meeting
                        onClose: drawer.close()
                    }
                }

                Component {
                    id: peoplePanel

                    PeoplePanel {
                        objectName: "people-panel"
                        controller: logic
                        meeting: screen.meeting
                        onClose: drawer.close()
                    }
                }
            }

            LeaveSheet {
                id: leaveSheet

                onChose: answer => {
                    if (answer === "leave")
                        logic.leave();
                    else if (answer === "end")
                        logic.endForAll();
                }
            }

            DeviceSheet {
                id: deviceSheet

                devices: logic.devices
            }

            SourcePicker {
                id: picker

                previews: logic.previews
                onChose: index => logic.chooseSource(index)
            }

            PushToTalk {
                window: room.Window.window
                micOn: screen.meeting.micOn
                onToggleMic: logic.toggleMic()
            }

            Connections {
                target: logic

                function onSourcesListed(sources) {
                    picker.sources = sources;
                    picker.open();
                }

                function onChatWanted() {
                    MainWindow.raise(room.Window.window);
                    room.openPanel("chat");
                }
            }
        }
    }
}
