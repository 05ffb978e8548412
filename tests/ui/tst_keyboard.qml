import QtQuick
import QtQuick.Controls
import QtTest
import Zelvaro

// The keyboard outside the room: the first field of each screen, sheet and dialog takes the focus, Enter in any field
// submits its form, Escape closes, and Enter pressed twice opens one pre-join page.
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

    Component {
        id: preJoinComponent

        PreJoinScreen {
            roomPage: fakeRoom
        }
    }

    Component {
        id: fakeRoom

        Item {
            property var meeting
            property string code
            property string server
        }
    }

    TestCase {
        id: test

        property var app
        property var pages

        // The element anywhere in the application once it exists (the sheets and dialogs are the home screen's).
        function waitFor(name) {
            tryVerify(() => findChild(app, name) !== null, 5000, "no element " + name);
            return findChild(app, name);
        }

        function init() {
            harness.resetSettings();
            harness.useFakeDevices(true, true);
            // The later rule wins: the join before the creation, which shares its start.
            harness.reply("POST", "/api/meetings", 201, JSON.stringify({
                        "id": "kpd-wxra-mzt",
                        "title": "Standup",
                        "hasPasscode": false,
                        "hostKey": "hk"
                    }));
            harness.reply("POST", "/api/meetings/kpd-wxra-mzt/join", 200, JSON.stringify({
                        "token": "t",
                        "mediaUrl": "ws://127.0.0.1:9",
                        "meetingTitle": "Retro"
                    }));
            harness.reply("GET", "/api/meetings/kpd-wxra-mzt", 200, JSON.stringify({
                        "id": "kpd-wxra-mzt",
                        "title": "Retro",
                        "hasPasscode": true
                    }));
            app = createTemporaryObject(appComponent, root);
            pages = waitFor("pages");
            waitFor("home").preJoinPage = preJoinComponent;
        }

        function openPreJoin() {
            waitFor("code-field").text = "kpd-wxra-mzt";
            waitFor("join").clicked();
            tryCompare(pages, "depth", 2);
            tryCompare(pages, "busy", false);
            waitFor("name-field").text = "Ada";
        }

        function openSheet(button) {
            const b = waitFor(button);
            waitForItemPolished(b);
            mouseClick(b);
        }

        function test_firstFieldFocusedAndEnterSubmits_data() {
            const inRoom = () => pages.currentItem.meeting !== undefined;
            const created = () => findChild(app, "copy-invite") !== null;
            return [{
                    "tag": "home code",
                    "open": () => {},
                    "field": "code-field",
                    "first": true,
                    "typed": "kpd-wxra-mzt",
                    "done": () => pages.depth === 2
                }, {
                    "tag": "pre-join name",
                    "open": openPreJoin,
                    "field": "name-field",
                    "typed": "1234",
                    "first": true,
                    "done": inRoom
                }, {
                    "tag": "pre-join passcode",
                    "open": openPreJoin,
                    "field": "pass-field",
                    "typed": "1234",
                    "first": false,
                    "done": inRoom
                }, {
                    "tag": "new meeting name",
                    "open": () => openSheet("new-meeting"),
                    "field": "title-field",
                    "typed": "1234",
                    "first": true,
                    "done": created
                }, {
                    "tag": "new meeting passcode",
                    "open": () => openSheet("new-meeting"),
                    "field": "passcode-field",
                    "typed": "1234",
                    "first": false,
                    "done": created
                }, {
                    "tag": "server address",
                    "open": () => openSheet("settings"),
                    "field": "server-field",
                    "first": true,
                    "typed": "http://meet.example.org",
                    "done": () => harness.storedServer() === "http://meet.example.org"
                }];
        }
        function test_firstFieldFocusedAndEnterSubmits(data) {
            data.open();
            const field = waitFor(data.field);
            if (data.first)
                tryVerify(() => field.activeFocus, 5000, "the first field has the focus");
            else
                field.forceActiveFocus();
            // Typed, as the user would: the keys go to the focused field.
            field.selectAll();
            for (const c of data.typed)
                keyClick(c);
            keyClick(Qt.Key_Return);
            tryVerify(data.done, 5000, "submitted");
        }

        function test_escapeClosesTheSheetAndTheDialog_data() {
            return [{
                    "tag": "new meeting",
                    "button": "new-meeting",
                    "field": "title-field"
                }, {
                    "tag": "server",
                    "button": "settings",
                    "field": "server-field"
                }];
        }
        function test_escapeClosesTheSheetAndTheDialog(data) {
            const before = harness.storedServer();
            openSheet(data.button);
            tryVerify(() => waitFor(data.field).activeFocus);
            keyClick(Qt.Key_Escape);
            tryVerify(() => findChild(app, data.field) === null, 5000, "closed");
            compare(harness.requestCount, 0);
            compare(harness.storedServer(), before);
        }

        // Each pre-join page opens the camera and the microphone: a second Enter while the look-up runs opens none.
        function test_enterTwiceOpensOnePage() {
            const field = waitFor("code-field");
            tryVerify(() => field.activeFocus);
            field.text = "kpd-wxra-mzt";
            keyClick(Qt.Key_Return);
            keyClick(Qt.Key_Enter);
            tryCompare(pages, "depth", 2);
            wait(100);
            compare(pages.depth, 2);
            compare(harness.requestCount, 1);
        }

        name: "Keyboard"
        when: windowShown
    }
}
