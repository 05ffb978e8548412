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

    Component {
        id: roomStack

        StackView {
            anchors.fill: parent
            initialItem: Item {
            }
        }
    }

    Component {
        id: roomComponent

        RoomScreen {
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
            root.height = 720;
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
            if (data.camera) {
                // The fake GStreamer camera, drawn by the preview's renderer.
                room.reset();
                room.usePictures(0);
                room.installServices();
            }
            if (data.hostKey !== "")
                harness.setHostKey("kpd-wxra-mzt", data.hostKey);
            harness.reply("GET", "/api/meetings/kpd-wxra-mzt", 200, meeting(true));
            find("code-field").text = "kpd-wxra-mzt";
            mouseClick(find("join"));
            tryVerify(() => find("join-now") !== null);
            find("name-field").text = "Ada Lovelace";
            if (data.camera)
                tryVerify(() => find("preview-video").binding.ready);
            wait(600);  // a few camera frames
            shoot(data.tag);
        }

        // ---- The room
        property var stack
        property var room_
        property var meeting_

        // A room joined with the given peers, the fake camera drawn in every video tile; the Meeting's timers divided
        // by `timingScale`, when given.
        function openRoom(role, peers, w, h, timingScale) {
            root.width = w || 1280;
            root.height = h || 720;
            room.reset();
            room.setTimingScale(timingScale || 1);
            room.usePictures(3);
            room.setTitle("Weekly design review");
            room.setYou("me", "Ada Lovelace", role);
            for (const p of peers)
                room.addPeer(p[0], p[1], p[2], p[3], p[4] === true);
            stack = createTemporaryObject(roomStack, root);
            meeting_ = room.makeMeeting(true, true);
            room_ = stack.push(roomComponent, {
                    "meeting": meeting_,
                    "code": "kpd-wxra-mzt",
                    "server": "https://meet.zelvaro.com",
                    "snackBar": null
                }, StackView.Immediate);
            tryCompare(meeting_, "status", Meeting.Joined);
            wait(1000);  // consumers delivered, renderers bound, frames drawn
        }

        function findRoom(name) {
            return findChild(stack, name);
        }

        function five() {
            return [["p1", "Grace Hopper", "host", ["mic", "cam"]], ["p2", "Katherine Johnson", "participant", ["mic:paused", "cam"]], ["p3", "Alan Turing", "participant", ["mic"], true], ["p4", "Margaret Hamilton", "participant", ["mic", "cam"]]];
        }

        function test_roomAlone() {
            openRoom("host", []);
            shoot("room-alone");
        }

        function test_roomFive() {
            openRoom("participant", five());
            room.notify("activeSpeaker", {
                    "peerId": "p1"
                });
            room.notify("reaction", {
                    "peerId": "p4",
                    "emoji": "👏"
                });
            room_.controller.react("🎉");
            room.notify("peerJoined", room.peerRecord("p5", "Edsger Dijkstra", "participant", ["mic"]));
            wait(300);
            shoot("room-5-people");
        }

        function test_roomPresenting() {
            const peers = five();
            peers[0][3] = ["mic", "cam", "screen"];
            openRoom("participant", peers);
            shoot("room-presenting");
        }

        function test_roomPresentingPortrait() {
            const peers = five();
            peers[0][3] = ["mic", "cam", "screen"];
            openRoom("participant", peers, 540, 900);
            shoot("room-presenting-portrait");
        }

        function test_roomPresentingOwnScreen() {
            openRoom("participant", five());
            room.installServices();
            room.setSources([{
                        "id": "screen-0",
                        "name": "Built-in display",
                        "isWindow": false
                    }]);
            room_.controller.share();
            tryCompare(findRoom("source-picker"), "opened", true);
            findRoom("source-picker").close();
            room_.controller.chooseSource(0);
            tryVerify(() => findRoom("presenting-panel") !== null);
            shoot("room-presenting-own-screen");
        }

        function test_roomSharePicker() {
            openRoom("participant", five());
            room.installServices();
            room.setSources([{
                        "id": "screen-0",
                        "name": "Built-in display",
                        "isWindow": false
                    }, {
                        "id": "win-1",
                        "name": "Editor – notes.txt",
                        "isWindow": true
                    }, {
                        "id": "win-2",
                        "name": "Terminal",
                        "isWindow": true
                    }]);
            room_.controller.share();
            tryCompare(findRoom("source-picker"), "opened", true);
            tryVerify(() => room.stills() >= 3);
            shoot("room-share-picker");
            findRoom("source-picker").close();
        }

        function test_roomReconnecting() {
            openRoom("participant", five());
            room.holdPasses();
            room.dropConnection();
            tryCompare(meeting_, "status", Meeting.Reconnecting);
            shoot("room-reconnecting");
            room.releasePasses();
        }

        function test_roomPoorConnection() {
            // Measured every 200 ms instead of 2 s, so that the ratings settle within the wait for the pictures.
            openRoom("participant", five(), 1280, 720, 10);
            room.setUplink({
                    "lossFraction": 0.12,
                    "roundTripMs": 420
                });
            room.setLink("p1", {
                    "lossFraction": 0.004,
                    "roundTripMs": 60,
                    "bitrate": 1400000,
                    "layersWanted": 3,
                    "layersCarried": 3
                });
            room.setLink("p2", {
                    "lossFraction": 0.01,
                    "roundTripMs": 90,
                    "bitrate": 600000,
                    "layersWanted": 3,
                    "layersCarried": 2
                });
            room.setLink("p3", {
                    "lossFraction": 0.11,
                    "roundTripMs": 350
                });
            room.setLink("p4", {
                    "lossFraction": 0,
                    "roundTripMs": 45,
                    "bitrate": 1200000,
                    "layersWanted": 3,
                    "layersCarried": 3
                });
            tryVerify(() => room_.controller.connectionUnstable);
            wait(600);
            shoot("room-poor-connection");
        }

        function test_roomChatOpen() {
            openRoom("participant", five());
            const now = Date.now();
            room.chatFrom("p1", "Grace Hopper", "Morning all! Agenda is in the doc.", now - 120000);
            room.chatFrom("p2", "Katherine Johnson", "I'll take the numbers part. The launch window moved by two days, so the plan in the doc is slightly out of date.", now - 60000);
            room.chatFrom("p4", "Margaret Hamilton", "👍", now);
            tryCompare(meeting_, "unread", 3);
            shoot("room-unread");
            mouseClick(findRoom("chat"));
            tryCompare(findRoom("side-drawer"), "opened", true);
            findRoom("chat-field").text = "Sounds good";
            shoot("room-chat-open");
        }

        function test_roomPeopleOpen() {
            openRoom("host", five());
            mouseClick(findRoom("people"));
            tryCompare(findRoom("side-drawer"), "opened", true);
            shoot("room-people-open");
        }

        function test_roomRemoveConfirm() {
            openRoom("host", five());
            mouseClick(findRoom("people"));
            const drawer = findRoom("side-drawer");
            tryCompare(drawer, "opened", true);
            mouseClick(findChild(drawer.contentItem, "remove-1"));
            tryCompare(findRoom("remove-confirm"), "opened", true);
            shoot("room-remove-confirm");
        }

        function test_roomDeviceSettings() {
            openRoom("host", five());
            mouseClick(findRoom("devices"));
            tryCompare(findRoom("device-sheet"), "opened", true);
            shoot("room-device-settings");
        }

        function test_roomLeaveSheet() {
            openRoom("host", five());
            mouseClick(findRoom("leave"));
            tryCompare(findRoom("leave-sheet"), "opened", true);
            shoot("room-leave-sheet");
        }

        function test_roomNarrow() {
            openRoom("participant", five(), 420, 800);
            shoot("room-narrow");
        }

        function test_roomEnded() {
            openRoom("participant", five());
            room.notify("meetingEnded", {
                    "by": "Grace Hopper"
                });
            tryVerify(() => findRoom("end-title") !== null);
            shoot("room-ended");
        }

        function test_roomJoinFailed() {
            room.reset();
            room.failPasses("Wrong passcode.");
            stack = createTemporaryObject(roomStack, root);
            meeting_ = room.makeMeeting(true, true);
            stack.push(roomComponent, {
                    "meeting": meeting_,
                    "code": "kpd-wxra-mzt",
                    "server": "https://meet.zelvaro.com"
                }, StackView.Immediate);
            tryVerify(() => findRoom("end-title") !== null);
            shoot("room-join-failed");
        }

        name: "Tour"
        when: windowShown
    }
}
