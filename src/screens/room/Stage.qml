import QtQuick
import QtQuick.Controls.Material
import Zelvaro

// `Stage`: everybody's tiles in a grid, or, while somebody presents, the presenter's screen with the
// tiles in a strip beside it (landscape) or below it. Tiles stand by position: the tile in a place keeps its video's
// renderer and takes the new values of whoever now holds that place.
Item {
    id: stage

    required property RoomController controller

    Loader {
        anchors.fill: parent
        sourceComponent: stage.controller.hasPresenter ? presenterLayout : gridLayout
    }

    Component {
        id: gridLayout

        Flickable {
            id: grid

            readonly property var g: stage.controller.grid(width, height, stage.controller.stage.count)

            objectName: "stage-grid"
            contentWidth: width
            contentHeight: Math.max(height, g.contentHeight)
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {
            }

            Repeater {
                model: stage.controller.stage

                Tile {
                    required property var row
                    required property int index

                    objectName: "tile-" + index
                    x: 8 + (index % grid.g.columns) * (grid.g.cellWidth + 8)
                    y: 8 + Math.floor(index / grid.g.columns) * (grid.g.tileHeight + 8)
                    width: grid.g.cellWidth
                    height: grid.g.tileHeight
                    person: row
                    small: false
                    controller: stage.controller
                    shown: y + height > grid.contentY && y < grid.contentY + grid.height
                }
            }
        }
    }

    Component {
        id: presenterLayout

        Item {
            id: presenting

            readonly property bool landscape: width > height

            objectName: "stage-presenter"

            Rectangle {
                id: main

                objectName: "presenter-area"
                x: 8
                y: 8
                width: presenting.landscape ? presenting.width - 16 - 8 - 160 : presenting.width - 16
                height: presenting.landscape ? presenting.height - 16 : presenting.height - 16 - 8 - 92
                color: "black"

                // The own whole screen is not drawn on that screen (it would show itself inside itself): a calm panel
                // stands in its place, and the others still see the screen.
                Loader {
                    anchors.fill: parent
                    sourceComponent: stage.controller.presentingOwnScreen ? ownScreenPanel : presenterVideo
                }

                Pill {
                    objectName: "presenter-label"
                    visible: !stage.controller.presentingOwnScreen
                    x: 8
                    y: 8
                    maximumWidth: main.width - 16
                    color: "#8A000000"
                    label: stage.controller.presenterLabel
                    darkText: false
                }
            }

            Component {
                id: presenterVideo

                Video {
                    objectName: "presenter-video"
                    stream: stage.controller.presenterStream
                    mirror: false
                    fit: "contain"
                }
            }

            Component {
                id: ownScreenPanel

                Rectangle {
                    objectName: "presenting-panel"
                    color: "#151A2B"

                    Column {
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 32, Math.max(presentingText.implicitWidth, stopButton.implicitWidth))
                        spacing: 16

                        Icon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: "screen-share"
                            size: 40
                            color: "#8AFFFFFF"
                        }

                        Text {
                            id: presentingText

                            objectName: "presenting-text"
                            width: parent.width
                            text: "You are presenting to everyone"
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            font.pixelSize: 18
                            font.weight: 600
                            color: "white"
                        }

                        FilledButton {
                            id: stopButton

                            objectName: "stop-presenting"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "Stop presenting"
                            implicitWidth: Math.max(160, implicitContentWidth + 48)
                            implicitHeight: 44
                            onClicked: stage.controller.stopShare()
                        }
                    }
                }
            }

            Flickable {
                id: stripView

                objectName: "presenter-strip"
                x: presenting.landscape ? main.x + main.width + 8 : 8
                y: presenting.landscape ? 8 : main.y + main.height + 8
                width: presenting.landscape ? 160 : presenting.width - 16
                height: presenting.landscape ? presenting.height - 16 : 92
                contentWidth: presenting.landscape ? width : strip.width + 8
                contentHeight: presenting.landscape ? strip.height + 8 : height
                flickableDirection: presenting.landscape ? Flickable.VerticalFlick : Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                Grid {
                    id: strip

                    columns: presenting.landscape ? 1 : Math.max(1, stage.controller.stage.count)
                    spacing: 8

                    Repeater {
                        model: stage.controller.stage

                        Tile {
                            required property var row
                            required property int index

                            objectName: "strip-tile-" + index
                            width: 160
                            height: presenting.landscape ? 90 : 92
                            person: row
                            small: true
                            controller: stage.controller
                            shown: presenting.landscape ? y + height > stripView.contentY && y < stripView.contentY + stripView.height : x + width > stripView.contentX && x < stripView.contentX + stripView.width
                        }
                    }
                }
            }
        }
    }
}
