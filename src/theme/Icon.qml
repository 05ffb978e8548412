import QtQuick
import Zelvaro
import QtQuick.Shapes

// A small vector icon drawn on a 24-unit grid, filled with one colour.
Item {
    id: icon

    property string name
    property real size: 24
    property color color: "black"

    // Outline of a gear with eight teeth around a hole, computed once.
    function gearPath() {
        const teeth = 8, outer = 10, inner = 7.6, hole = 3.2;
        let d = "";
        for (let i = 0; i < teeth * 4; ++i) {
            const angle = (i / (teeth * 4)) * 2 * Math.PI;
            const r = (i % 4 < 2) ? outer : inner;
            d += (i === 0 ? "M" : "L") + (12 + r * Math.cos(angle)).toFixed(2) + " " + (12 + r * Math.sin(angle)).toFixed(2) + " ";
        }
        d += "Z M" + (12 + hole) + " 12 A" + hole + " " + hole + " 0 1 0 " + (12 - hole) + " 12 A" + hole + " " + hole + " 0 1 0 " + (12 + hole) + " 12 Z";
        return d;
    }

    readonly property var paths: ({
            "videocam": "M4 6.5 H14 A2 2 0 0 1 16 8.5 V15.5 A2 2 0 0 1 14 17.5 H4 A2 2 0 0 1 2 15.5 V8.5 A2 2 0 0 1 4 6.5 Z M17 10 L22 7 V17 L17 14 Z",
            "plus": "M11 5 H13 V11 H19 V13 H13 V19 H11 V13 H5 V11 H11 Z",
            "keyboard": "M3 5 H21 A2 2 0 0 1 23 7 V17 A2 2 0 0 1 21 19 H3 A2 2 0 0 1 1 17 V7 A2 2 0 0 1 3 5 Z M4 8 V10 H6 V8 Z M8 8 V10 H10 V8 Z M12 8 V10 H14 V8 Z M16 8 V10 H18 V8 Z M4 12 V14 H6 V12 Z M18 12 V14 H20 V12 Z M8 15 V17 H16 V15 Z M8 12 V14 H10 V12 Z M12 12 V14 H14 V12 Z",
            "gear": gearPath(),
            "mic": "M12 2 A3 3 0 0 1 15 5 V11 A3 3 0 0 1 9 11 V5 A3 3 0 0 1 12 2 Z M5 10 H7 A5 5 0 0 0 17 10 H19 A7 7 0 0 1 13 16.9 V20 H16 V22 H8 V20 H11 V16.9 A7 7 0 0 1 5 10 Z",
            "mic-off": "M12 2 A3 3 0 0 1 15 5 V10.2 L9 4.2 A3 3 0 0 1 12 2 Z M3.3 2.9 L21.1 20.7 L19.7 22.1 L15.6 18 A7 7 0 0 1 13 16.9 V20 H16 V22 H8 V20 H11 V16.9 A7 7 0 0 1 5 10 H7 A5 5 0 0 0 14.1 14.5 L12.9 13.3 A3 3 0 0 1 9 11 V8.8 L1.9 4.3 Z",
            "videocam-off": "M3.3 2.9 L21.1 20.7 L19.7 22.1 L15.1 17.5 H4 A2 2 0 0 1 2 15.5 V8.5 A2 2 0 0 1 3.4 6.6 L1.9 5.1 Z M7.6 6.5 H14 A2 2 0 0 1 16 8.5 V14.9 Z M17 10 L22 7 V17 L17 14 Z",
            "back": "M20 11 V13 H8 L13.5 18.5 L12 20 L4 12 L12 4 L13.5 5.5 L8 11 Z",
            "link": "M3.9 12 A3.1 3.1 0 0 1 7 8.9 H11 V7 H7 A5 5 0 0 0 7 17 H11 V15.1 H7 A3.1 3.1 0 0 1 3.9 12 Z M8 13 H16 V11 H8 Z M17 7 H13 V8.9 H17 A3.1 3.1 0 0 1 17 15.1 H13 V17 H17 A5 5 0 0 0 17 7 Z",
            "call-end": "M12 8.5 C7.4 8.5 3.7 10 2.2 11.8 C1.8 12.2 1.8 12.9 2.2 13.3 L4.6 15.7 C5 16.1 5.6 16.1 6 15.8 L8.2 14.2 C8.5 14 8.6 13.6 8.6 13.3 V11.2 C10.8 10.5 13.2 10.5 15.4 11.2 V13.3 C15.4 13.6 15.5 14 15.8 14.2 L18 15.8 C18.4 16.1 19 16.1 19.4 15.7 L21.8 13.3 C22.2 12.9 22.2 12.2 21.8 11.8 C20.3 10 16.6 8.5 12 8.5 Z",
            "screen-share": "M3 3.5 H21 A1 1 0 0 1 22 4.5 V16.5 A1 1 0 0 1 21 17.5 H15 V19.5 H17 V21.5 H7 V19.5 H9 V17.5 H3 A1 1 0 0 1 2 16.5 V4.5 A1 1 0 0 1 3 3.5 Z M4 5.5 V15.5 H20 V5.5 Z M12 6.8 L16 10.8 H13 V14.2 H11 V10.8 H8 Z",
            "monitor": "M3 3.5 H21 A1 1 0 0 1 22 4.5 V16.5 A1 1 0 0 1 21 17.5 H15 V19.5 H17 V21.5 H7 V19.5 H9 V17.5 H3 A1 1 0 0 1 2 16.5 V4.5 A1 1 0 0 1 3 3.5 Z M4 5.5 V15.5 H20 V5.5 Z",
            "window": "M3 4 H21 A1 1 0 0 1 22 5 V19 A1 1 0 0 1 21 20 H3 A1 1 0 0 1 2 19 V5 A1 1 0 0 1 3 4 Z M4 8 V18 H20 V8 Z",
            "close": "M6.4 5 L12 10.6 L17.6 5 L19 6.4 L13.4 12 L19 17.6 L17.6 19 L12 13.4 L6.4 19 L5 17.6 L10.6 12 L5 6.4 Z",
            "send": "M2 21 L23 12 L2 3 V10 L17 12 L2 14 Z"
        })
    // Outlined icons, drawn as lines 2 units wide.
    readonly property var strokes: ({
            "hand": "M8 14.5 L5.9 12.3 A1.5 1.5 0 0 0 3.7 14.4 L8.3 19.6 A6 6 0 0 0 12.8 21.5 H14 A6 6 0 0 0 20 15.5 V8.5 A1.5 1.5 0 0 0 17 8.5 V12 M17 12 V5.5 A1.5 1.5 0 0 0 14 5.5 V11.5 M14 11.5 V4 A1.5 1.5 0 0 0 11 4 V11.5 M11 11.5 V5.5 A1.5 1.5 0 0 0 8 5.5 V14.5",
            "smile": "M12 3 A9 9 0 1 1 11.99 3 Z M8 14 A4.5 4.5 0 0 0 16 14 M9 9.5 L9 9.6 M15 9.5 L15 9.6",
            "chat": "M5 4 H19 A2 2 0 0 1 21 6 V15 A2 2 0 0 1 19 17 H8.5 L4 20.5 V6 A1 1 0 0 1 5 4 Z",
            "people": "M9 4.5 A3.2 3.2 0 1 1 8.99 4.5 Z M2.5 20 V18.8 A4.5 4.5 0 0 1 7 14.3 H11 A4.5 4.5 0 0 1 15.5 18.8 V20 M15 4.7 A3.2 3.2 0 0 1 15 10.9 M17.5 14.4 A4.5 4.5 0 0 1 21.5 18.8 V20",
            "exit": "M10 4 H5.5 A1.5 1.5 0 0 0 4 5.5 V18.5 A1.5 1.5 0 0 0 5.5 20 H10 M15 7.5 L19.5 12 L15 16.5 M19.5 12 H9"
        })

    implicitWidth: size
    implicitHeight: size

    Shape {
        anchors.centerIn: parent
        width: 24
        height: 24
        scale: icon.size / 24
        antialiasing: true

        ShapePath {
            strokeWidth: 0
            strokeColor: "transparent"
            fillColor: icon.color
            fillRule: ShapePath.OddEvenFill

            PathSvg {
                path: icon.paths[icon.name] || ""
            }
        }

        ShapePath {
            strokeWidth: 2
            strokeColor: icon.strokes[icon.name] ? icon.color : "transparent"
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin

            PathSvg {
                path: icon.strokes[icon.name] || ""
            }
        }
    }
}
