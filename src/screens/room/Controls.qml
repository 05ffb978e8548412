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

    signal chat
    signal people
    signal leave
    signal share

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
                label: bar.meeting.micOn ? "Mute" : "Unmute"
                iconName: bar.meeting.micOn ? "mic" : "mic-off"
                danger: !bar.meeting.micOn
                onTap: bar.controller.toggleMic()
            }

            Btn {
                objectName: "cam"
                label: bar.meeting.camOn ? "Stop video" : "Start video"
                iconName: bar.meeting.camOn ? "videocam" : "videocam-off"
                danger: !bar.meeting.camOn
                onTap: bar.controller.toggleCam()
            }

            Btn {
                objectName: "share"
                label: bar.meeting.sharing ? "Stop sharing" : "Share screen"
                iconName: "screen-share"
                active: bar.meeting.sharing
                onTap: bar.share()
            }

            Btn {
                objectName: "hand"
                label: bar.meeting.handRaised ? "Lower hand" : "Raise hand"
                iconName: "hand"
                active: bar.meeting.handRaised
                onTap: bar.controller.toggleHand()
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
                label: "Chat"
                iconName: "chat"
                badge: bar.meeting.unread
                onTap: bar.chat()
            }

            Btn {
                objectName: "people"
                label: "People"
                iconName: "people"
                onTap: bar.people()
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
                Accessible.name: "Leave"
                onClicked: bar.leave()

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

    Menu {
        id: reactionMenu

        objectName: "reaction-menu"
        parent: Overlay.overlay
        width: 72

        Emoji {
            objectName: "emoji-0"
            emoji: "👍"
        }

        Emoji {
            objectName: "emoji-1"
            emoji: "👏"
        }

        Emoji {
            objectName: "emoji-2"
            emoji: "\u2764\uFE0F"
        }

        Emoji {
            objectName: "emoji-3"
            emoji: "😂"
        }

        Emoji {
            objectName: "emoji-4"
            emoji: "😮"
        }

        Emoji {
            objectName: "emoji-5"
            emoji: "🎉"
        }
    }

    component Emoji: MenuItem {
        id: item

        required property string emoji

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
