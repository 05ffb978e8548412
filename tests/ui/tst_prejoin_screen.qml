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

        function find(name) {
            const item = findChild(app, name);
            verify(item, "no element " + name);
            return item;
        }

        // Opens the pre-join page for a meeting as the home screen does after a look-up.
        function openMeeting(hasPasscode) {
            harness.reply("GET", "/api/meetings/kpd-wxra-mzt", 200, JSON.stringify({
                        "id": "kpd-wxra-mzt",
                        "title": "Retro",
                        "hasPasscode": hasPasscode
                    }));
            harness.reply("POST", "/api/meetings/kpd-wxra-mzt/join", 200, JSON.stringify({
                        "token": "t",
                        "mediaUrl": "ws://127.0.0.1:9",
                        "meetingTitle": "Retro"
                    }));
            find("code-field").text = "kpd-wxra-mzt";
            mouseClick(find("join"));
            tryCompare(pages, "depth", 2);
            tryCompare(pages, "busy", false);  // clicks land only once the page stands still
        }

        function init() {
            harness.resetSettings();
            harness.useFakeDevices(true, true);
            app = createTemporaryObject(appComponent, root);
            pages = find("pages");
            find("home").preJoinPage = preJoinComponent;
        }

        function test_joinHandsTheMeetingToTheRoom() {
            openMeeting(false);
            find("name-field").text = "  Ada ";
            mouseClick(find("join-now"));
            tryCompare(pages, "depth", 2);
            tryVerify(() => pages.currentItem.meeting !== undefined);
            const meeting = pages.currentItem.meeting;
            compare(meeting.status, Meeting.Connecting);
            compare(meeting.micOn, true);
            compare(meeting.people.length, 0);
            compare(pages.currentItem.code, "kpd-wxra-mzt");
            compare(pages.currentItem.server, harness.serviceAddress);
            compare(AppSettings.name, "Ada");
            verify(!harness.captureStopped());
            // The room replaced the pre-join page: the home screen below is busy no longer once the room goes.
            pages.pop();
            tryCompare(find("join"), "enabled", true);
        }

        function test_backStopsTheDevicesAndKeepsTheCode() {
            openMeeting(false);
            mouseClick(find("back"));
            tryCompare(pages, "depth", 1);
            tryVerify(() => harness.captureStopped());
            compare(find("code-field").text, "kpd-wxra-mzt");
            tryCompare(find("join"), "enabled", true);
        }

        function test_passcodeFieldOnlyForGuests_data() {
            return [{
                    "tag": "guest",
                    "hostKey": "",
                    "passField": true,
                    "hostLine": false
                }, {
                    "tag": "host",
                    "hostKey": "hk",
                    "passField": false,
                    "hostLine": true
                }];
        }
        function test_passcodeFieldOnlyForGuests(data) {
            if (data.hostKey !== "")
                harness.setHostKey("kpd-wxra-mzt", data.hostKey);
            openMeeting(true);
            compare(find("pass-field").parent.visible, data.passField);
            compare(find("host-line").visible, data.hostLine);
        }

        function test_emptyNameAndWrongPasscode() {
            openMeeting(true);
            find("name-field").text = "   ";
            mouseClick(find("join-now"));
            compare(find("join-error").text, "Enter your name.");
            harness.reply("POST", "/api/meetings/kpd-wxra-mzt/join", 403, "{}");
            find("name-field").text = "Ada";
            find("pass-field").text = "0000";
            mouseClick(find("join-now"));
            tryCompare(find("join-error"), "text", "Wrong passcode.");
            verify(find("join-now").enabled);
            verify(!harness.captureStopped());
        }

        function test_missingCameraShowsTheNoticeAndARedToggle() {
            harness.useFakeDevices(false, true);
            openMeeting(false);
            tryCompare(find("notice"), "text", "No camera found. You can still join with audio.");
            verify(!find("cam-toggle").enabled);
            verify(!find("cam-toggle").on);
            verify(find("mic-toggle").enabled);
            compare(find("cam-toggle").ToolTip.text, "No camera found");
            compare(find("mic-toggle").ToolTip.text, "Turn off microphone");
        }

        function test_previewBesideTheFormWhenWide_data() {
            return [{
                    "tag": "wide",
                    "width": 1280,
                    "beside": true
                }, {
                    "tag": "narrow",
                    "width": 700,
                    "beside": false
                }];
        }
        function test_previewBesideTheFormWhenWide(data) {
            root.width = data.width;
            openMeeting(false);
            const preview = find("preview");
            const button = find("join-now");
            const previewPos = preview.mapToItem(root, 0, 0);
            const buttonPos = button.mapToItem(root, 0, 0);
            compare(buttonPos.x > previewPos.x + preview.width - 1, data.beside);
            root.width = 1280;
        }

        name: "PreJoin"
        when: windowShown
    }
}
