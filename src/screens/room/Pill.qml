import QtQuick

// `Pill`: a small label with fully rounded ends, used by the presenter area, the reactions and the status
// and flash labels. `color` is the fill; the text is white, or black with `darkText`.
Rectangle {
    id: pill

    property string label
    property bool darkText: false
    // A label wider than this is cut with an ellipsis.
    property real maximumWidth: Number.POSITIVE_INFINITY

    implicitWidth: Math.min(text.implicitWidth + 24, maximumWidth)
    implicitHeight: text.implicitHeight + 12
    width: implicitWidth
    height: implicitHeight
    radius: 20

    Text {
        id: text

        objectName: "pill-text"
        x: 12
        y: 6
        width: pill.width - 24
        text: pill.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 13
        color: pill.darkText ? "black" : "white"
    }
}
