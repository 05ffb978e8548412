import QtQuick
import QtQuick.Controls
import QtTest
import Zelvaro

// The whole road in the application: home, pre-join with its preview, the room, the end view and back home.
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
        property var pages

        function find(name) {
            const item = findChild(app, name);
            verify(item, "no element " + name);
            return item;
        }

        function init() {
            // A binding loop on the way to the room once printed at every join.
            failOnWarning(/Binding loop/);
            harness.resetSettings();
            room.reset();
            // The entry's media services: with them, the home screen opens the pre-join screen.
            room.installServices();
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
            pages = find("pages");
        }

        function joinRoom() {
            find("code-field").text = "kpd-wxra-mzt";
            mouseClick(find("join"));
            tryCompare(pages, "depth", 2);
            tryCompare(pages, "busy", false);
            // The preview draws the camera through a renderer, mirrored.
            const preview = find("preview-video");
            tryCompare(preview, "visible", true);
            compare(preview.mirror, true);
            tryCompare(preview.binding, "ready", true);
            verify(preview.binding.boundId !== "");
            find("name-field").text = "Ada";
            mouseClick(find("join-now"));
            tryVerify(() => pages.currentItem.objectName === "room");
            tryCompare(pages, "busy", false);
            compare(pages.depth, 2);
            return pages.currentItem;
        }

        function test_homeToRoomAndBack() {
            const window = root.Window.window;
            compare(window.title, "Zelvaro");
            const screen = joinRoom();
            tryCompare(screen.meeting, "status", Meeting.Joined);
            tryCompare(find("room-title"), "text", "Retro");
            // The window carries the meeting's title while in the room.
            tryCompare(window, "title", "Retro – Zelvaro");
            compare(find("room-code").text, "kpd-wxra-mzt");
            compare(screen.server, harness.serviceAddress);
            // The own tile shows the capture the preview handed over, mirrored.
            const video = findChild(find("tile-0"), "tile-video");
            verify(video);
            compare(video.mirror, true);
            mouseClick(find("leave"));
            tryCompare(find("end-title"), "text", "You left the meeting");
            compare(window.title, "Zelvaro");
            mouseClick(find("back-home"));
            tryCompare(pages, "depth", 1);
            compare(pages.currentItem.objectName, "home");
            compare(window.title, "Zelvaro");
            tryVerify(() => room.localCaptureStopped());
            tryCompare(find("join"), "enabled", true);
        }

        function test_failedJoinGoesBackHomeNotToPreJoin() {
            room.useUnreachableServer();
            harness.reply("POST", "/api/meetings/kpd-wxra-mzt/join", 200, JSON.stringify({
                        "token": "t",
                        "mediaUrl": "ws://127.0.0.1:9",
                        "meetingTitle": "Retro"
                    }));
            joinRoom();
            tryCompare(find("end-title"), "text", "Couldn't join");
            compare(find("end-detail").text, "Couldn't reach the meeting server.");
            mouseClick(find("back-home"));
            tryCompare(pages, "depth", 1);
            compare(pages.currentItem.objectName, "home");
        }

        name: "RoomApp"
        when: windowShown
    }
}
