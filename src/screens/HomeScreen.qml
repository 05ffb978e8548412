import QtQuick
import Zelvaro
import QtQuick.Controls.Material
import QtQuick.Layouts

// The first screen: join by code or link, start a new meeting, or change the server.
Page {
    id: home

    required property StackView stack
    required property Item snackBar
    // The page pushed for a found meeting, given its MeetingInfo as "info".
    property Component preJoinPage
    readonly property var theme: Brand.buildTheme()

    function newMeeting() {
        const sheet = sheetComponent.createObject(home);
        sheet.open();
    }

    // The meeting the program was started with, or that a later start handed over, opens as if its code had been typed
    // here and joined; while another page is open it waits for the user's return.
    function joinLaunched() {
        const code = controller.joinLaunched();
        if (code)
            codeField.text = code;
    }

    function openSettings() {
        const dialog = serverComponent.createObject(home);
        dialog.open();
    }

    background: Rectangle {
        color: home.theme.background
    }

    Component.onCompleted: joinLaunched()
    // At the start and back from a meeting: ready to type a code, or joining what was handed over meanwhile.
    StackView.onActivated: {
        codeField.input.forceActiveFocus();
        joinLaunched();
    }

    HomeController {
        id: controller

        onLaunched: {
            if (home.StackView.status === StackView.Active)
                home.joinLaunched();
        }

        onMeetingFound: info => {
            if (!home.preJoinPage)
                return controller.pageFinished();
            const page = home.stack.push(home.preJoinPage, {
                    "info": info
                });
            // Busy lasts until the pre-join page is closed or replaced by the room.
            page.StackView.removed.connect(controller.pageFinished);
        }
    }

    Component {
        id: sheetComponent

        NewMeetingSheet {
            onCreated: meeting => {
                const link = controller.keepCreated(meeting);
                const dialog = readyComponent.createObject(home, {
                        "meeting": meeting,
                        "link": link
                    });
                dialog.open();
            }
        }
    }

    Component {
        id: readyComponent

        ReadyDialog {
            onCopied: home.snackBar.show("Invite link copied")
            onStartNow: controller.open(meeting.id)
        }
    }

    Component {
        id: serverComponent

        ServerDialog {
        }
    }

    header: ToolBar {
        Material.background: home.theme.background
        Material.elevation: 0

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16

            Logo {
            }

            Item {
                Layout.fillWidth: true
            }

            ToolButton {
                objectName: "settings"
                onClicked: home.openSettings()
                ToolTip.visible: hovered
                ToolTip.text: "Settings"
                Accessible.name: "Settings"

                contentItem: Icon {
                    name: "gear"
                    color: home.theme.muted
                }
            }
        }
    }

    Flickable {
        id: scroller

        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
        }

        ColumnLayout {
            id: column

            width: Math.min(440, scroller.width - 48)
            x: (scroller.width - width) / 2
            spacing: 16

            Item {
                Layout.preferredHeight: 24
            }

            Icon {
                Layout.alignment: Qt.AlignHCenter
                name: "videocam"
                size: 72
                color: Brand.blue
            }

            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: "Meet anyone, from anywhere,\nin one click."
                font.pixelSize: 26
                font.weight: 700
                lineHeight: 1.25
                color: home.theme.ink
                wrapMode: Text.Wrap
            }

            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: "Video meetings that hold up on 4G."
                color: home.theme.muted
                wrapMode: Text.Wrap
            }

            FilledButton {
                objectName: "new-meeting"
                Layout.fillWidth: true
                iconName: "plus"
                text: "New meeting"
                enabled: !controller.busy
                onClicked: home.newMeeting()
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Rectangle {
                    Layout.fillWidth: true
                    height: 1
                    color: Qt.rgba(0, 0, 0, 0.12)
                }

                Text {
                    text: "or join one"
                    textFormat: Text.PlainText
                    color: home.theme.muted
                }

                Rectangle {
                    Layout.fillWidth: true
                    height: 1
                    color: Qt.rgba(0, 0, 0, 0.12)
                }
            }

            Field {
                id: codeField

                Layout.fillWidth: true
                input.objectName: "code-field"
                label: "Meeting code or link"
                iconName: "keyboard"
                error: controller.error
                onEdited: controller.clearError()
                onAccepted: controller.join(text)
            }

            OutlinedButton {
                objectName: "join"
                Layout.fillWidth: true
                text: "Join"
                enabled: !controller.busy
                working: controller.busy
                onClicked: controller.join(codeField.text)
            }
        }
    }
}
