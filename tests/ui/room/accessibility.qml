import QtQuick
import QtQuick.Controls
import QtTest
import Zelvaro

// What a screen reader finds along the whole road: home, server dialog, new-meeting sheet, ready dialog, pre-join,
// the room with its menu, panels, confirmation, source picker and leave sheet, the end view. On every screen each
// visible interactive item has a name; toggles say their state, and Tab follows the layout.
Item {
    id: root

    width: 1280
    height: 720

    Component {
        id: appComponent

        ZelvaroApp {
            anchors.fill: parent
        }
    }

    TestCase {
        property var app

        // The first element with that key in the application or in one of its pop-ups (whose items live in the
        // window's overlay), or null.
        function lookUp(name) {
            return findChild(app, name) || findChild(Overlay.overlay, name);
        }

        function find(name) {
            tryVerify(() => lookUp(name) !== null, 5000, "no element " + name);
            const item = lookUp(name);
            // Pop-ups are no items: nothing to polish. A layout above the item places it when the layout is
            // polished (a preview that hides moves the buttons under it): a click must wait for that too.
            for (let at = item; at instanceof Item; at = at.parent)
                waitForItemPolished(at);
            return item;
        }

        function click(name) {
            mouseClick(find(name));
        }

        // Every visible interactive item of the window has a name.
        function expectAllNamed(screen) {
            const unnamed = accessible.unnamed(root.Window.window);
            compare(unnamed, [], screen + ": interactive items without an accessible name:\n  " + unnamed.join("\n  "));
        }

        // What the element reads as, once it reads so (a tile's picture comes a little after the join).
        function expectRead(name, expected) {
            const item = find(name);
            tryVerify(() => Object.keys(expected).every(key => accessible.describe(item)[key] === expected[key]), 10000, name + " reads " + JSON.stringify(accessible.describe(item)));
            for (const key in expected)
                compare(accessible.describe(item)[key], expected[key], name + " " + key);
        }

        function contains(container, item) {
            for (let at = item; at; at = at.parent)
                if (at === container)
                    return true;
            return false;
        }

        // Tab from the first element visits the others in this order, then comes back to the first.
        function expectTabOrder(names) {
            const items = names.map(find);
            let at = items[0];
            while (!at.activeFocusOnTab)
                at = at.nextItemInFocusChain(true);
            const visited = [];
            for (let i = 0; i <= items.length; ++i) {
                visited.push(items.findIndex(item => contains(item, at)));
                at = at.nextItemInFocusChain(true);
            }
            compare(visited.map(i => names[i] || "(another item)"), names.concat(names[0]));
        }

        function init() {
            harness.resetSettings();
            room.reset();
            room.installServices();
            room.setYou("me", "Ann", "host");
            room.addPeer("p1", "Bob", "participant", ["mic:paused"], true);
            room.addPeer("p2", "Cid", "participant", ["mic", "cam"]);
            room.setSources([{
                        "id": "win-1",
                        "name": "Editor",
                        "isWindow": true
                    }]);
            harness.reply("POST", "/api/meetings", 201, JSON.stringify({
                        "id": "kpd-wxra-mzt",
                        "title": "Retro",
                        "hasPasscode": false,
                        "hostKey": "hk-1"
                    }));
            harness.reply("GET", "/api/meetings/kpd-wxra-mzt", 200, JSON.stringify({
                        "id": "kpd-wxra-mzt",
                        "title": "Retro",
                        "hasPasscode": false
                    }));
            harness.reply("POST", "/api/meetings/kpd-wxra-mzt/join", 200, JSON.stringify({
                        "token": "t",
                        "mediaUrl": room.mediaUrl,
                        "meetingTitle": "Retro"
                    }));
            app = createTemporaryObject(appComponent, root);
        }

        function test_everyScreen() {
            const pages = find("pages");
            tryCompare(pages, "busy", false);
            expectAllNamed("home");
            expectTabOrder(["settings", "new-meeting", "code-field", "join"]);
            expectRead("code-field", {
                    "name": "Meeting code or link",
                    "role": Accessible.EditableText
                });
            // The server dialog.
            click("settings");
            tryCompare(find("server-field"), "activeFocus", true);
            expectAllNamed("server dialog");
            keyClick(Qt.Key_Escape);
            tryVerify(() => lookUp("server-field") === null);
            // The new-meeting sheet, then the ready dialog.
            click("new-meeting");
            tryCompare(find("title-field"), "activeFocus", true);
            expectAllNamed("new-meeting sheet");
            expectRead("title-field", {
                    "name": "Meeting name",
                    "description": "e.g. Weekly team call"
                });
            expectTabOrder(["title-field", "passcode-field", "create"]);
            click("create");
            tryCompare(find("start-now"), "visible", true);
            expectAllNamed("ready dialog");
            expectRead("meeting-code", {
                    "name": "Meeting code"
                });
            click("start-now");
            // The dialog's modal shade takes clicks until its exit transition ends.
            tryVerify(() => {
                    const button = lookUp("start-now");
                    return !button || !button.visible;
                }, 5000, "the ready dialog stays");
            // The pre-join screen.
            tryVerify(() => pages.currentItem.objectName !== "home", 5000, "no pre-join screen");
            tryCompare(pages, "busy", false);
            tryCompare(find("mic-toggle"), "enabled", true);
            tryCompare(find("cam-toggle"), "enabled", true);
            expectAllNamed("pre-join");
            expectRead("mic-toggle", {
                    "name": "Turn off microphone",
                    "description": "Microphone on",
                    "checkable": true,
                    "checked": true
                });
            // What the toggle reads while off is the point here, not the pointer's way to it (which a loaded machine
            // now and then loses in this harness): the button's own signal.
            find("cam-toggle").clicked();
            expectRead("cam-toggle", {
                    "name": "Turn on camera",
                    "description": "Camera off",
                    "checkable": true,
                    "checked": false
                });
            expectTabOrder(["back", "mic-toggle", "cam-toggle", "device-settings", "name-field", "join-now"]);
            find("name-field").text = "Ann";
            click("join-now");
            // The room.
            tryVerify(() => pages.currentItem.objectName === "room", 10000, "no room");
            tryCompare(pages, "busy", false);
            const meeting = pages.currentItem.meeting;
            tryCompare(meeting, "status", Meeting.Joined);
            expectAllNamed("room");
            expectRead("status-pill", {
                    "role": Accessible.AlertMessage
                });
            expectRead("flash-pill", {
                    "role": Accessible.AlertMessage
                });
            // The own camera stayed off on the pre-join screen; Bob's hand is up and his microphone paused.
            expectRead("tile-0", {
                    "name": "Ann (you), host, camera off",
                    "role": Accessible.Graphic
                });
            expectRead("tile-1", {
                    "name": "Bob, hand raised, muted, camera off"
                });
            expectRead("tile-2", {
                    "name": "Cid"
                });
            const mic = accessible.describe(findChild(find("mic"), "circle"));
            compare([mic.name, mic.description, mic.checkable, mic.checked], ["Mute", "Microphone on", true, true]);
            const hand = accessible.describe(findChild(find("hand"), "circle"));
            compare([hand.name, hand.description, hand.checkable, hand.checked], ["Raise hand", "Hand lowered", true, false]);
            expectTabOrder(["invite", "mic", "cam", "share", "hand", "react", "chat", "people", "devices", "leave"]);
            // The reaction menu.
            click("react");
            tryCompare(find("reaction-menu"), "opened", true);
            expectAllNamed("reaction menu");
            compare([0, 1, 2, 3, 4, 5].map(i => accessible.describe(find("emoji-" + i)).name), ["Thumbs up", "Clapping", "Heart", "Laughing", "Surprised", "Celebration"]);
            keyClick(Qt.Key_Escape);
            tryCompare(find("reaction-menu"), "visible", false);
            // The chat panel.
            room.chatFrom("p1", "Bob", "Hello there", Date.now());
            click("chat");
            tryCompare(find("side-drawer"), "opened", true);
            expectAllNamed("chat panel");
            expectRead("chat-field", {
                    "name": "Chat message",
                    "description": "Send a message"
                });
            verify(accessible.describe(find("chat-0")).name.endsWith(": Hello there"));
            expectTabOrder(["panel-close", "chat-field", "chat-send"]);
            find("side-drawer").close();
            tryCompare(find("side-drawer"), "visible", false);
            // The people panel and its confirmation.
            click("people");
            tryCompare(find("side-drawer"), "opened", true);
            expectAllNamed("people panel");
            expectRead("person-0", {
                    "name": "Bob, hand raised, muted"
                });
            expectRead("remove-0", {
                    "name": "Remove Bob"
                });
            click("remove-0");
            tryCompare(find("remove-confirm"), "opened", true);
            expectAllNamed("removal confirmation");
            find("remove-confirm").reject();
            tryCompare(find("remove-confirm"), "visible", false);
            find("side-drawer").close();
            tryCompare(find("side-drawer"), "visible", false);
            // The device settings.
            click("devices");
            tryCompare(find("device-sheet"), "opened", true);
            expectAllNamed("device settings");
            find("device-sheet").close();
            tryCompare(find("device-sheet"), "visible", false);
            // The source picker.
            click("share");
            tryCompare(find("source-picker"), "opened", true);
            expectAllNamed("source picker");
            expectRead("source-0", {
                    "name": "Editor, window"
                });
            find("source-picker").reject();
            tryCompare(find("source-picker"), "visible", false);
            // The leave sheet, the end view and home again.
            click("leave");
            tryCompare(find("leave-sheet"), "opened", true);
            expectAllNamed("leave sheet");
            click("leave-choice");
            tryCompare(find("end-title"), "text", "You left the meeting");
            expectAllNamed("end view");
            click("back-home");
            tryCompare(pages, "depth", 1);
            tryCompare(pages, "busy", false);
            expectAllNamed("home again");
        }

        name: "Accessibility"
        when: windowShown
    }
}
