import QtQuick

// `Pill`: a small label with fully rounded ends, used by the presenter area, the reactions and the status
// and flash labels. `color` is the fill; the text is white, or black with `darkText`. An `alert` pill (status, flash)
// is announced by screen readers whenever it shows or its label changes.
Rectangle {
    id: pill

    property string label
    property bool darkText: false
    property bool alert: false
    // A label wider than this is cut with an ellipsis.
    property real maximumWidth: Number.POSITIVE_INFINITY

    implicitWidth: Math.min(text.implicitWidth + 24, maximumWidth)
    implicitHeight: text.implicitHeight + 12
    width: implicitWidth
    height: implicitHeight
    radius: 20
    Accessible.role: alert ? Accessible.AlertMessage : Accessible.StaticText
    Accessible.name: label

    Text {
        id: text

        objectName: "pill-text"
        // The pill itself carries the label.
        Accessible.ignored: true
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
