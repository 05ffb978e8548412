import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelvaro

// `Controls`: the strip of round buttons at the bottom of the room, then "Leave". As wide as its buttons
// and centred; in a narrower window it takes the window's width and its row scrolls sideways.
Rectangle {
    id: bar

    required property var meeting
    required property RoomController controller
    readonly property real contentWidth: buttons.implicitWidth + 12
    readonly property alias reactionMenu: reactionMenu
    // The room's keyboard shortcuts by the button they act for: the Shortcut items and the tooltips read them here.
    readonly property var shortcuts: ({
            "mic": "Ctrl+D",
            "cam": "Ctrl+E",
            "share": "Ctrl+Shift+S",
            "hand": "Ctrl+Shift+H",
            "chat": "Ctrl+Shift+C",
            "people": "Ctrl+Shift+P",
            "leave": "Ctrl+Shift+L"
        })

    signal chat
    signal people
    // `confirm`: ask before leaving, whoever the user is (a shortcut pressed by mistake must not end the call).
    signal leave(bool confirm)
    signal share
    signal settings

    // What the button of that name does; its shortcut does the same, except that leaving asks first.
    function act(name, fromKeyboard) {
        switch (name) {
        case "mic":
            return bar.controller.toggleMic();
        case "cam":
            return bar.controller.toggleCam();
        case "share":
            return bar.share();
        case "hand":
            return bar.controller.toggleHand();
        case "chat":
            return bar.chat();
        case "people":
            return bar.people();
        case "leave":
            return bar.leave(fromKeyboard);
        }
    }

    // The reaction menu opens with its left edge at the React button's left and its top 60 px above the button's top,
    // moved up as far as the window needs.
    function openReactions() {
        const at = reactButton.mapToItem(null, 0, 0);
        reactionMenu.x = at.x;
        reactionMenu.y = at.y - 60;
        reactionMenu.open();
    }

    implicitWidth: contentWidth
    implicitHeight: buttons.implicitHeight
    color: "#151A2B"

    Flickable {
        objectName: "controls-scroller"
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        contentWidth: buttons.implicitWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // The bar's space above and below the buttons is the row's own: the scroller clips, and a count badge stands
        // out above its button.
        Row {
            id: buttons

            topPadding: 10
            bottomPadding: 10

            Btn {
                objectName: "mic"
                shortcut: bar.shortcuts.mic
                label: bar.meeting.micOn ? "Mute" : "Unmute"
                iconName: bar.meeting.micOn ? "mic" : "mic-off"
                danger: !bar.meeting.micOn
                checkable: true
                checked: bar.meeting.micOn
                description: bar.meeting.micOn ? "Microphone on" : "Microphone off"
                onTap: bar.act("mic", false)
            }

            Btn {
                objectName: "cam"
                shortcut: bar.shortcuts.cam
                label: bar.meeting.camOn ? "Stop video" : "Start video"
                iconName: bar.meeting.camOn ? "videocam" : "videocam-off"
                danger: !bar.meeting.camOn
                checkable: true
                checked: bar.meeting.camOn
                description: bar.meeting.camOn ? "Camera on" : "Camera off"
                onTap: bar.act("cam", false)
            }

            Btn {
                objectName: "share"
                shortcut: bar.shortcuts.share
                label: bar.meeting.sharing ? "Stop sharing" : "Share screen"
                iconName: "screen-share"
                active: bar.meeting.sharing
                checkable: true
                checked: bar.meeting.sharing
                description: bar.meeting.sharing ? "Sharing your screen" : "Not sharing"
                onTap: bar.act("share", false)
            }

            Btn {
                objectName: "hand"
                shortcut: bar.shortcuts.hand
                label: bar.meeting.handRaised ? "Lower hand" : "Raise hand"
                iconName: "hand"
                active: bar.meeting.handRaised
                checkable: true
                checked: bar.meeting.handRaised
                description: bar.meeting.handRaised ? "Hand raised" : "Hand lowered"
                onTap: bar.act("hand", false)
            }

            Btn {
                id: reactButton

                objectName: "react"
                label: "React"
                iconName: "smile"
                onTap: bar.openReactions()
            }

            Btn {
                objectName: "chat"
                shortcut: bar.shortcuts.chat
                label: "Chat"
                iconName: "chat"
                badge: bar.meeting.unread
                onTap: bar.act("chat", false)
            }

            Btn {
                objectName: "people"
                shortcut: bar.shortcuts.people
                label: "People"
                iconName: "people"
                onTap: bar.act("people", false)
            }

            Btn {
                objectName: "devices"
                label: "Audio and video settings"
                iconName: "gear"
                onTap: bar.settings()
            }

            Item {
                width: 6
                height: 1
            }

            Button {
                id: leaveButton

                objectName: "leave"
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: Math.max(90, leaveRow.implicitWidth + 32)
                implicitHeight: 46
                topInset: 0
                bottomInset: 0
                focusPolicy: Qt.TabFocus
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.delay: 400
                ToolTip.text: "Leave (" + bar.shortcuts.leave + ")"
                Accessible.name: "Leave"
                onClicked: bar.act("leave", false)

                background: Rectangle {
                    radius: height / 2
                    color: leaveButton.down ? Qt.darker("#DC2626", 1.15) : "#DC2626"
                }

                contentItem: Item {
                    Row {
                        id: leaveRow

                        anchors.centerIn: parent
                        spacing: 8

                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "call-end"
                            size: 20
                            color: "white"
                        }

                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Leave"
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            font.weight: 600
                            color: "white"
                        }
                    }
                }
            }
        }
    }

    // Over the room's panels and sheets too: Ctrl+D mutes while typing in the chat.
    Instantiator {
        model: Object.keys(bar.shortcuts)

        delegate: Shortcut {
            required property string modelData

            sequence: bar.shortcuts[modelData]
            context: Qt.ApplicationShortcut
            onActivated: bar.act(modelData, true)
        }
    }

    Menu {
        id: reactionMenu

        objectName: "reaction-menu"
        parent: Overlay.overlay
        width: 72

        Repeater {
            model: bar.controller.reactionChoices

            Emoji {
                required property int index
                required property var modelData

                objectName: "emoji-" + index
                emoji: modelData.emoji
                text: modelData.meaning
            }
        }
    }

    component Emoji: MenuItem {
        id: item

        required property string emoji

        // `text` is what the emoji means: the item's accessible name (the emoji alone reads poorly, if at all).
        height: 40
        onTriggered: bar.controller.react(emoji)

        contentItem: Text {
            text: item.emoji
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 22
        }
    }
}
