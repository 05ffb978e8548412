import QtQuick
import QtQuick.Controls
import QtTest
import Zelvaro

// Not a test: walks the screens through their main states and saves a picture of each, for review by eye.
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
        }
    }

    TestCase {
        property var app

        function find(name) {
            return findChild(app, name);
        }

        function shoot(name) {
            wait(400);  // transitions and fades settle
            grabImage(root).save(harness.shotsDir + "/" + name + ".png");
        }

        function meeting(hasPasscode) {
            return JSON.stringify({
                    "id": "kpd-wxra-mzt",
                    "title": "Weekly design review",
                    "hasPasscode": hasPasscode
                });
        }

        function init() {
            harness.resetSettings();
            harness.useFakeDevices(true, true);
            root.width = 1280;
            app = createTemporaryObject(appComponent, root);
            find("home").preJoinPage = preJoinComponent;
        }

        function test_home() {
            shoot("home");
            find("code-field").text = "kpd-wxra-mz";
            mouseClick(find("join"));
            shoot("home-invalid-code");
        }

        function test_newMeeting() {
            harness.reply("POST", "/api/meetings", 201, JSON.stringify({
                        "id": "kpd-wxra-mzt",
                        "title": "Weekly design review",
                        "hasPasscode": true,
                        "hostKey": "hk"
                    }));
            mouseClick(find("new-meeting"));
            tryVerify(() => find("title-field") !== null);
            find("title-field").text = "Weekly design review";
            find("passcode-field").text = "2468";
            shoot("new-meeting-sheet");
            mouseClick(find("create"));
            tryVerify(() => find("copy-invite") !== null);
            shoot("meeting-ready");
        }

        function test_server() {
            mouseClick(find("settings"));
            tryVerify(() => find("server-field") !== null);
            shoot("server-settings");
        }

        function test_preJoin_data() {
            return [{
                    "tag": "prejoin",
                    "width": 1280,
                    "camera": true,
                    "hostKey": ""
                }, {
                    "tag": "prejoin-narrow-host",
                    "width": 700,
                    "camera": true,
                    "hostKey": "hk"
                }, {
                    "tag": "prejoin-no-camera",
                    "width": 1280,
                    "camera": false,
                    "hostKey": ""
                }];
        }
        function test_preJoin(data) {
            root.width = data.width;
            harness.useFakeDevices(data.camera, true);
            if (data.hostKey !== "")
                harness.setHostKey("kpd-wxra-mzt", data.hostKey);
            harness.reply("GET", "/api/meetings/kpd-wxra-mzt", 200, meeting(true));
            find("code-field").text = "kpd-wxra-mzt";
            mouseClick(find("join"));
            tryVerify(() => find("join-now") !== null);
            find("name-field").text = "Ada Lovelace";
            shoot(data.tag);
        }

        name: "Tour"
        when: windowShown
    }
}
