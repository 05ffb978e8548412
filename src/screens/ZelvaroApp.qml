import QtQuick
import Zelvaro
import QtQuick.Controls.Material

// The root of the view tree: the theme every screen inherits, the page stack with the home screen at its base (then
// the pre-join screen, which replaces itself with the room), and the snack bar that any screen can show.
Item {
    id: app

    readonly property var theme: Brand.buildTheme()
    // The window's title: the meeting's while in a room, the program's name elsewhere.
    readonly property string windowTitle: stack.currentItem && stack.currentItem.meetingTitle ? stack.currentItem.meetingTitle + " – Zelvaro" : "Zelvaro"

    Material.theme: Material.Light
    Material.primary: theme.primary
    Material.accent: theme.primary
    Material.background: theme.background
    Material.foreground: theme.ink

    Rectangle {
        anchors.fill: parent
        color: app.theme.background
    }

    Binding {
        target: app.Window.window
        property: "title"
        value: app.windowTitle
        when: app.Window.window !== null
    }

    StackView {
        id: stack

        objectName: "pages"
        anchors.fill: parent
        initialItem: HomeScreen {
            objectName: "home"
            stack: stack
            snackBar: snack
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
            snackBar: snack
        }
    }

    // Not named after the pages' property: in a page, `snackBar: snackBar` reads the page's own (a binding loop).
    SnackBar {
        id: snack

        objectName: "snack-bar"
    }
}
