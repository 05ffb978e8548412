import QtQuick
import Zelvaro
import QtQuick.Controls.Material

// The theme's text field: outlined, corners rounded by 10, 14 of inner spacing, a label that floats onto the border,
// an optional leading icon, hint, error line and character counter. The limit counts user-perceived characters.
Column {
    id: field

    property alias text: input.text
    property alias input: input
    property string label
    property string hint
    property string iconName
    property string error
    property int limit: 0
    property bool masked: false
    readonly property var theme: Brand.buildTheme()
    readonly property bool floating: input.activeFocus || input.text.length > 0

    signal accepted
    signal edited

    spacing: 4
    // Qt withholds the name and description of a password field (lest they carry the password): a masked field's
    // group carries its label instead, read as the field takes the focus.
    Accessible.role: Accessible.Grouping
    Accessible.name: field.label
    Accessible.ignored: !field.masked

    TextField {
        id: input

        width: parent.width
        leftPadding: field.theme.fieldPadding + (field.iconName !== "" ? 32 : 0)
        rightPadding: field.theme.fieldPadding
        topPadding: field.theme.fieldPadding
        bottomPadding: field.theme.fieldPadding
        echoMode: field.masked ? TextInput.Password : TextInput.Normal
        placeholderText: activeFocus ? field.hint : ""
        placeholderTextColor: field.theme.muted
        color: field.theme.ink
        selectByMouse: true
        // The visible label names the field; the hint (shown only while focused) describes it.
        Accessible.name: field.label
        Accessible.description: field.hint
        onAccepted: field.accepted()
        onTextChanged: {
            limiter.apply();
            field.edited();
        }

        background: Rectangle {
            radius: field.theme.fieldRadius
            color: "transparent"
            border.width: input.activeFocus ? 2 : 1
            border.color: field.error !== "" ? field.theme.error : (input.activeFocus ? field.theme.primary : field.theme.outline)

            Icon {
                visible: field.iconName !== ""
                anchors.left: parent.left
                anchors.leftMargin: field.theme.fieldPadding
                anchors.verticalCenter: parent.verticalCenter
                name: field.iconName
                size: 22
                color: field.theme.muted
            }

            Rectangle {
                // The label, on the border once the field holds text or focus, in place of the text otherwise.
                x: field.floating ? field.theme.fieldRadius : input.leftPadding - 4
                y: field.floating ? -height / 2 : (parent.height - height) / 2
                width: labelText.implicitWidth + 8
                height: labelText.implicitHeight
                color: field.floating ? "white" : "transparent"

                Text {
                    id: labelText

                    anchors.centerIn: parent
                    text: field.label
                    textFormat: Text.PlainText
                    font.pixelSize: field.floating ? 12 : 16
                    color: field.error !== "" ? field.theme.error : (input.activeFocus ? field.theme.primary : field.theme.muted)
                }
            }
        }
    }

    LengthLimit {
        id: limiter

        editor: input
        limit: field.limit
    }

    Item {
        width: parent.width
        height: Math.max(errorText.implicitHeight, counter.implicitHeight)
        visible: field.error !== "" || field.limit > 0

        Text {
            id: errorText

            objectName: input.objectName + "-error"
            anchors.left: parent.left
            anchors.leftMargin: field.theme.fieldPadding
            anchors.right: counter.left
            text: field.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: field.theme.error
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        Text {
            id: counter

            anchors.right: parent.right
            anchors.rightMargin: field.theme.fieldPadding
            visible: field.limit > 0
            text: TextTools.length(input.text) + "/" + field.limit
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: field.theme.muted
        }
    }
}
