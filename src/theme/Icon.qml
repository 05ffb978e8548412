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
            "back": "M20 11 V13 H8 L13.5 18.5 L12 20 L4 12 L12 4 L13.5 5.5 L8 11 Z"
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
    }
}
