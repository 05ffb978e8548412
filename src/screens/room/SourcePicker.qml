import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvaro

// The picker of the screen or window to share: a card per source with its live picture (an icon until the first
// one comes) and the name (or "Screen"). `chose` gives the index of the chosen source; dismissing gives nothing.
Dialog {
    id: picker

    // Each {"name", "isWindow"}, in the controller's order.
    property var sources: []
    // Their pictures, in the same order (one for each source, null until it comes).
    required property SourcePreviews previews

    signal chose(int index)

    objectName: "source-picker"
    title: "Share your screen"
    modal: true
    anchors.centerIn: parent
    width: Math.min(560, (parent ? parent.width : 560) - 48)
    padding: 8
    topPadding: 4
    onClosed: previews.stop()

    GridView {
        id: grid

        implicitWidth: 520
        implicitHeight: Math.min(contentHeight, (picker.parent ? picker.parent.height : 600) - 200)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        cellWidth: width / 2
        cellHeight: cellWidth * 9 / 16 + 44
        model: picker.sources

        delegate: ItemDelegate {
            id: option

            required property var modelData
            required property int index

            objectName: "source-" + index
            width: grid.cellWidth
            height: grid.cellHeight
            padding: 6
            Accessible.name: option.modelData.name + (option.modelData.isWindow ? ", window" : ", screen")

            contentItem: ColumnLayout {
                spacing: 6

                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    radius: 6
                    color: "#202124"

                    StillImage {
                        id: still

                        objectName: "source-picture"
                        anchors.fill: parent
                        anchors.margins: 2
                        image: picker.previews.images[option.index]
                    }

                    Icon {
                        anchors.centerIn: parent
                        visible: still.empty
                        name: option.modelData.isWindow ? "window" : "monitor"
                        color: "#9AA0A6"
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6

                    Icon {
                        name: option.modelData.isWindow ? "window" : "monitor"
                        color: Brand.muted
                    }

                    Text {
                        objectName: "source-name"
                        Layout.fillWidth: true
                        text: option.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 14
                        color: Brand.ink
                    }
                }
            }

            onClicked: {
                picker.close();
                picker.chose(index);
            }
        }
    }
}
