import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvaro

// The picker of the screen or window to share: one row per source, an icon and the name (or "Screen"),
// no previews. `chose` gives the index of the chosen source; dismissing gives nothing.
Dialog {
    id: picker

    // Each {"name", "isWindow"}, in the controller's order.
    property var sources: []

    signal chose(int index)

    objectName: "source-picker"
    title: "Share your screen"
    modal: true
    anchors.centerIn: parent
    width: Math.min(420, (parent ? parent.width : 420) - 48)
    padding: 8
    topPadding: 4

    ListView {
        implicitWidth: 360
        implicitHeight: Math.min(contentHeight, (picker.parent ? picker.parent.height : 600) - 200)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: picker.sources

        delegate: ItemDelegate {
            id: option

            required property var modelData
            required property int index

            objectName: "source-" + index
            width: ListView.view.width
            height: 48
            Accessible.name: option.modelData.name + (option.modelData.isWindow ? ", window" : ", screen")

            contentItem: RowLayout {
                spacing: 12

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
                    font.pixelSize: 15
                    color: Brand.ink
                }
            }

            onClicked: {
                picker.close();
                picker.chose(index);
            }
        }
    }
}
