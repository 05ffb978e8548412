import QtQuick
import Zelvaro
import QtQuick.Controls.Material

// The root of the view tree: the theme every screen inherits, the page stack with the home screen at its base (then
// the pre-join screen, which replaces itself with the room), and the snack bar that any screen can show.
Item {
    id: app

    readonly property var theme: Brand.buildTheme()

    Material.theme: Material.Light
    Material.primary: theme.primary
    Material.accent: theme.primary
    Material.background: theme.background
    Material.foreground: theme.ink

    Rectangle {
        anchors.fill: parent
        color: app.theme.background
    }

    StackView {
        id: stack

        objectName: "pages"
        anchors.fill: parent
        initialItem: HomeScreen {
            objectName: "home"
            stack: stack
            snackBar: snackBar
            // Joining needs the media services that the entry provides.
            preJoinPage: Services.ready() ? preJoinComponent : null
        }
    }

    Component {
        id: preJoinComponent

        PreJoinScreen {
            roomPage: roomComponent
        }
    }

    Component {
        id: roomComponent

        RoomScreen {
            snackBar: snackBar
        }
    }

    SnackBar {
        id: snackBar

        objectName: "snack-bar"
    }
}
