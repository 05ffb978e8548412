import QtQuick
import QtQuick.Controls
import QtTest
import Zelvaro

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
        id: fakePreJoin

        Item {
            property var info
        }
    }

    TestCase {
        id: test

        property var app
        property var home

        function find(name) {
            const item = findChild(app, name);
            verify(item, "no element " + name);
            return item;
        }

        function meetingJson(code, title, hasPasscode) {
            return JSON.stringify({
                    "id": code,
                    "title": title,
                    "hasPasscode": hasPasscode
                });
        }

        function init() {
            harness.resetSettings();
            app = createTemporaryObject(appComponent, root);
            home = find("home");
            home.preJoinPage = fakePreJoin;
        }

        function typeCode(text) {
            find("code-field").text = text;
        }

        function test_invalidCodesAreRefusedWithoutARequest_data() {
            return [{
                    "tag": "empty",
                    "text": ""
                }, {
                    "tag": "nine letters",
                    "text": "kpd-wxra-mz"
                }, {
                    "tag": "eleven letters",
                    "text": "kpdwxramztq"
                }];
        }
        function test_invalidCodesAreRefusedWithoutARequest(data) {
            typeCode(data.text);
            mouseClick(find("join"));
            compare(find("code-field-error").text, "Enter the 10-letter meeting code or paste the link.");
            compare(harness.requestCount, 0);
            // Any edit takes the message away at once.
            typeCode(data.text + "x");
            compare(find("code-field-error").text, "");
        }

        function test_pastedLinkLooksUpItsCode() {
            harness.reply("GET", "/api/meetings/kpd-wxra-mzt", 200, meetingJson("kpd-wxra-mzt", "Retro", false));
            typeCode("Join here: " + harness.serviceAddress + "/m/KPD-WXRA-MZT?x=1");
            mouseClick(find("join"));
            tryCompare(find("pages"), "depth", 2);
            compare(harness.requestPath(0), "/api/meetings/kpd-wxra-mzt");
            compare(find("pages").currentItem.info.title, "Retro");
            verify(!find("join").enabled);
            verify(!find("new-meeting").enabled);
            find("pages").pop();
            tryCompare(find("join"), "enabled", true);
            verify(find("new-meeting").enabled);
            compare(find("code-field").text, "Join here: " + harness.serviceAddress + "/m/KPD-WXRA-MZT?x=1");
        }

        function test_unknownMeetingShowsTheServiceMessage() {
            typeCode("abcdefghij");
            find("code-field").forceActiveFocus();
            keyClick(Qt.Key_Return);
            tryCompare(find("code-field-error"), "text", "This meeting doesn't exist. Check the code.");
            verify(find("join").enabled);
            verify(find("new-meeting").enabled);
        }

        function test_busyLookUpDisablesButtonsButNotTheGear() {
            harness.reply("GET", "/", 200, "{}");
            AppSettings.saveServer(harness.silentAddress);
            typeCode("abc-defg-hij");
            mouseClick(find("join"));
            tryCompare(find("join"), "enabled", false);
            verify(!find("new-meeting").enabled);
            mouseClick(find("settings"));
            tryVerify(() => findChild(home, "server-field") !== null);
        }

        function test_newMeetingWithEmptyFieldsAndCopyInvite() {
            harness.reply("POST", "/api/meetings", 201, JSON.stringify({
                        "id": "kpd-wxra-mzt",
                        "title": "Quick sync",
                        "hasPasscode": false,
                        "hostKey": "hk-1"
                    }));
            mouseClick(find("new-meeting"));
            tryVerify(() => findChild(home, "create") !== null);
            const create = findChild(home, "create");
            tryCompare(create, "visible", true);
            mouseClick(create);
            tryVerify(() => findChild(home, "copy-invite") !== null);
            compare(harness.requestBody(0), "{\"title\":null,\"passcode\":null}");
            compare(harness.storedHostKey("kpd-wxra-mzt"), "hk-1");
            compare(findChild(home, "meeting-code").text, "kpd-wxra-mzt");
            const copy = findChild(home, "copy-invite");
            waitForItemPolished(copy.parent);
            mouseClick(copy);
            compare(harness.clipboardText(), harness.serviceAddress + "/m/kpd-wxra-mzt");
            tryCompare(find("snack-bar"), "visible", true);
            compare(find("snack-bar").text, "Invite link copied");
            verify(findChild(home, "copy-invite").visible);
        }

        function test_refusedPasscodeKeepsTheSheetAndItsFields() {
            harness.reply("POST", "/api/meetings", 422, "{\"errors\":{\"passcode\":[\"Passcode must be 4 to 32 characters.\"]}}");
            mouseClick(find("new-meeting"));
            tryVerify(() => findChild(home, "create") !== null);
            findChild(home, "title-field").text = "Standup";
            findChild(home, "passcode-field").text = "12";
            mouseClick(findChild(home, "create"));
            tryCompare(findChild(home, "create-error"), "text", "Passcode must be 4 to 32 characters.");
            verify(findChild(home, "create").enabled);
            compare(findChild(home, "title-field").text, "Standup");
            compare(findChild(home, "passcode-field").text, "12");
            compare(harness.storedHostKey("kpd-wxra-mzt"), "");
        }

        function test_fieldLimitsCountCharacters() {
            mouseClick(find("new-meeting"));
            tryVerify(() => findChild(home, "title-field") !== null);
            const title = findChild(home, "title-field");
            title.text = "a".repeat(121);
            compare(title.text.length, 120);
            // An emoji made of several code units counts once and is never cut.
            title.text = "a".repeat(119) + "👩‍👩‍👧" + "b";
            compare(title.text, "a".repeat(119) + "👩‍👩‍👧");
            const pass = findChild(home, "passcode-field");
            pass.text = "p".repeat(33);
            compare(pass.text.length, 32);
        }

        function test_serverDialog_data() {
            return [{
                    "tag": "trimmed",
                    "typed": "  http://meet.example.org/// ",
                    "button": "save",
                    "stored": "http://meet.example.org"
                }, {
                    "tag": "blank changes nothing",
                    "typed": "   ",
                    "button": "save",
                    "stored": ""
                }, {
                    "tag": "reset after editing",
                    "typed": "http://elsewhere",
                    "button": "reset",
                    "stored": AppSettings.defaultServer
                }];
        }
        function test_serverDialog(data) {
            const before = harness.storedServer();
            mouseClick(find("settings"));
            tryVerify(() => findChild(home, "server-field") !== null);
            const field = findChild(home, "server-field");
            compare(field.text, before);
            field.text = data.typed;
            const button = findChild(home, data.button);
            waitForItemPolished(button.parent);
            mouseClick(button);
            compare(harness.storedServer(), data.stored === "" ? before : data.stored);
        }

        name: "Home"
        when: windowShown
    }
}
