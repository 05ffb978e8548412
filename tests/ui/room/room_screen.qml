import QtQuick
import QtQuick.Controls
import QtTest
import Zelvaro

// The room screen against a real Meeting that talks to the fake media server and SFU.
Item {
    id: root

    width: 1280
    height: 720

    StackView {
        id: pages

        anchors.fill: parent
        initialItem: Item {
            objectName: "home"
        }
    }

    SnackBar {
        id: snack

        objectName: "snack-bar"
    }

    Component {
        id: roomComponent

        RoomScreen {
        }
    }

    TestCase {
        id: test

        property var meeting
        property var screen

        // The first element with that key under the room or in one of its pop-ups (whose items live in the window's
        // overlay; the people panel's confirmation is a pop-up inside the drawer), or null.
        function lookUp(name) {
            const item = findChild(pages, name);
            if (item)
                return item;
            const roots = [pages];
            for (const popup of ["side-drawer", "leave-sheet", "source-picker", "reaction-menu", "remove-confirm"]) {
                const p = roots.map(r => findChild(r, popup)).find(found => found);
                const inside = p ? findChild(p.contentItem, name) : null;
                if (inside)
                    return inside;
                if (p)
                    roots.push(p.contentItem);
            }
            return null;
        }

        function find(name) {
            const item = lookUp(name);
            verify(item, "no element " + name);
            return item;
        }

        // Waits until the element exists, then returns it.
        function waitFor(name, timeout) {
            tryVerify(() => lookUp(name) !== null, timeout || 5000, "no element " + name);
            return lookUp(name);
        }

        function absent(name) {
            const item = lookUp(name);
            return item === null || !item.visible;
        }

        // Opens the room with a new Meeting; waits until it joined unless told otherwise.
        function openRoom(options) {
            const o = options || {};
            meeting = room.makeMeeting(o.micOn !== false, o.camOn !== false);
            screen = pages.push(roomComponent, {
                    "meeting": meeting,
                    "code": "kpd-wxra-mzt",
                    "server": "https://meet.example",
                    "snackBar": snack
                }, StackView.Immediate);
            if (o.joined !== false)
                tryCompare(meeting, "status", Meeting.Joined);
            return screen;
        }

        function joinAs(role) {
            room.setYou("me", "Ann", role);
            openRoom();
        }

        // Joined and the own microphone and camera published, so that their buttons can switch them.
        function waitPublished() {
            tryCompare(room, "producers", 2);
        }

        function click(name) {
            const item = find(name);
            waitForItemPolished(item);
            mouseClick(item);
        }

        function peerChat(text) {
            room.chatFrom("p1", "Bob", text, Date.now());
        }

        function endTitle() {
            return waitFor("end-title").text;
        }

        function init() {
            room.reset();
            room.installServices();
            root.width = 1280;
            root.height = 720;
        }

        function cleanup() {
            // A pop that the room did itself may still be running its transition, which holds input back.
            tryCompare(pages, "busy", false);
            pages.pop(null, StackView.Immediate);
            snack.visible = false;
            meeting = null;
            screen = null;
            gc();
        }

        // ---- Room frame
        function test_participantLeavesAtOnce() {
            joinAs("participant");
            click("leave");
            verify(absent("leave-sheet"));
            tryCompare(waitFor("end-title"), "text", "You left the meeting");
            verify(absent("end-detail"));
            compare(meeting.status, Meeting.Ended);
        }

        function test_hostDismissesTheLeaveSheet() {
            joinAs("host");
            click("leave");
            const sheet = find("leave-sheet");
            tryCompare(sheet, "opened", true);
            compare(find("leave-choice").text, "Leave meeting");
            compare(find("end-choice").text, "End meeting for all");
            // A tap above the sheet dismisses it.
            mouseClick(root, root.width / 2, 20);
            tryCompare(sheet, "visible", false);
            compare(meeting.status, Meeting.Joined);
            verify(!room.methods().includes("endMeeting"));
        }

        function test_hostLeavesOrEndsForAll_data() {
            return [{
                    "tag": "leave",
                    "choice": "leave-choice",
                    "reason": "You left the meeting",
                    "sent": false
                }, {
                    "tag": "end for all",
                    "choice": "end-choice",
                    "reason": "You ended the meeting",
                    "sent": true
                }];
        }
        function test_hostLeavesOrEndsForAll(data) {
            joinAs("host");
            click("leave");
            tryCompare(find("leave-sheet"), "opened", true);
            click(data.choice);
            tryCompare(waitFor("end-title"), "text", data.reason);
            compare(room.methods().includes("endMeeting"), data.sent);
        }

        function test_hostBeforeTheJoinAnswerLeavesAtOnce() {
            room.setYou("me", "Ann", "host");
            room.holdJoin();
            openRoom({
                    "joined": false
                });
            tryVerify(() => room.methods().includes("join"));
            compare(meeting.isHost, false);
            click("leave");
            tryCompare(waitFor("end-title"), "text", "You left the meeting");
        }

        function test_joinFailures_data() {
            return [{
                    "tag": "service refuses",
                    "failPass": "Wrong passcode.",
                    "unreachable": false,
                    "detail": "Wrong passcode."
                }, {
                    "tag": "server unreachable",
                    "failPass": "",
                    "unreachable": true,
                    "detail": "Couldn't reach the meeting server."
                }];
        }
        function test_joinFailures(data) {
            if (data.failPass !== "")
                room.failPasses(data.failPass);
            if (data.unreachable)
                room.useUnreachableServer();
            openRoom({
                    "joined": false
                });
            tryCompare(waitFor("end-title"), "text", "Couldn't join");
            compare(find("end-detail").text, data.detail);
            verify(find("end-detail").visible);
            // The failure stays, whatever the Meeting does next.
            screen.controller.leave();
            wait(50);
            compare(find("end-title").text, "Couldn't join");
        }

        function test_backToHomeClosesTheRoomAndDisposes() {
            joinAs("participant");
            room.notify("meetingEnded", {
                    "by": "Bob"
                });
            tryCompare(waitFor("end-title"), "text", "Bob ended the meeting");
            verify(absent("end-detail"));
            click("back-home");
            tryCompare(pages, "depth", 1);
            compare(pages.currentItem.objectName, "home");
            verify(room.localCaptureStopped());
        }

        function test_closingTheRunningRoomLeaves() {
            joinAs("participant");
            const m = meeting;
            pages.pop(null, StackView.Immediate);
            tryCompare(m, "status", Meeting.Ended);
            compare(m.endReason, "You left the meeting");
            verify(room.localCaptureStopped());
        }

        function test_startsOnce() {
            joinAs("participant");
            for (let i = 0; i < 5; ++i)
                room.notify("activeSpeaker", {
                        "peerId": null
                    });
            wait(100);
            compare(room.connectionCount(), 1);
            compare(room.methods().filter(m => m === "join").length, 1);
        }

        function test_statusAndFlashLabels() {
            room.holdJoin();
            openRoom({
                    "joined": false
                });
            tryVerify(() => find("status-pill").visible);
            compare(find("status-pill").label, "Connecting…");
            compare(find("status-pill").darkText, true);
            verify(Qt.colorEqual(find("status-pill").color, "#FFC107"));
            verify(!find("flash-pill").visible);
        }

        function test_reconnectingLabelHidesTheFlash() {
            joinAs("participant");
            verify(!find("status-pill").visible);
            room.notify("peerJoined", room.peerRecord("p1", "Bob", "participant", []));
            tryCompare(find("flash-pill"), "label", "Bob joined");
            verify(find("flash-pill").visible);
            verify(Qt.colorEqual(find("flash-pill").color, "#DD000000"));
            room.holdPasses();
            room.dropConnection();
            tryCompare(meeting, "status", Meeting.Reconnecting);
            tryVerify(() => find("status-pill").visible);
            compare(find("status-pill").label, "Connection lost. Reconnecting…");
            verify(!find("flash-pill").visible);
            room.releasePasses();
            tryCompare(meeting, "status", Meeting.Joined, 5000);
            tryVerify(() => !find("status-pill").visible);
        }

        // A camera's tile asks for the layers it needs: a strip thumbnail beside a presentation the least at half the
        // frame rate, a large grid tile the top layer at the whole rate.
        function test_camerasAskForTheLayersTheirTilesNeed() {
            room.addPeer("p1", "Bob", "participant", ["mic", "cam", "screen"]);
            joinAs("participant");
            tryVerify(() => lookUp("stage-presenter") !== null);
            const asked = n => {
                const data = room.requestData("setConsumerPreferredLayers", n);
                return data.consumerId === undefined ? "" : data.consumerId + " " + data.spatialLayer + "/" + data.temporalLayer;
            };
            tryVerify(() => asked(0) !== "", 5000);
            compare(asked(0), "c-p1-cam 0/1");
            room.notify("consumerClosed", {
                    "consumerId": "c-p1-screen"
                });
            tryVerify(() => asked(1) !== "", 5000);
            compare(asked(1), "c-p1-cam 2/2");
        }

        // Strip tiles scrolled out of view ask for the least and are not decoded; scrolled back, they ask again.
        function test_tilesOutOfViewAskForTheLeast() {
            room.addPeer("p1", "Bob", "participant", ["cam", "screen"]);
            for (let i = 2; i <= 12; ++i)
                room.addPeer("p" + i, "Peer " + i, "participant", ["cam"]);
            joinAs("participant");
            tryVerify(() => lookUp("stage-presenter") !== null);
            const latest = () => {
                const seen = {};
                for (let n = 0; ; ++n) {
                    const data = room.requestData("setConsumerPreferredLayers", n);
                    if (data.consumerId === undefined)
                        return seen;
                    seen[data.consumerId] = data.spatialLayer + "/" + data.temporalLayer;
                }
            };
            tryVerify(() => Object.keys(latest()).length === 12, 5000, JSON.stringify(latest()));
            compare(latest()["c-p2-cam"], "0/1");
            compare(latest()["c-p12-cam"], "0/0");
            const strip = find("presenter-strip");
            strip.contentY = strip.contentHeight - strip.height;
            tryVerify(() => latest()["c-p12-cam"] === "0/1", 5000, JSON.stringify(latest()));
            compare(latest()["c-p2-cam"], "0/0");
        }

        function test_connectionQuality() {
            room.setTimingScale(10);
            room.addPeer("p1", "Bob", "participant", ["mic", "cam"]);
            joinAs("participant");
            tryVerify(() => findChild(waitFor("tile-1"), "tile-video") !== null);
            const own = findChild(find("tile-0"), "tile-link");
            const bob = findChild(find("tile-1"), "tile-link");
            // Nothing measured: no bars and no warning.
            wait(600);
            verify(!own.visible);
            verify(!bob.visible);
            verify(absent("unstable-pill"));
            // A peer's bars: two of three lit in amber.
            compare(room.setLink("p1", {
                        "lossFraction": 0.04,
                        "roundTripMs": 120
                    }), 2);
            tryCompare(bob, "quality", "fair");
            verify(bob.visible);
            compare(bob.Accessible.name, "Connection fair");
            verify(Qt.colorEqual(findChild(bob, "link-bar-1").color, "#FFC107"));
            verify(!Qt.colorEqual(findChild(bob, "link-bar-2").color, "#FFC107"));
            // A poor uplink: the own tile's one red bar, and the warning in the status label's place.
            room.setUplink({
                    "lossFraction": 0.15,
                    "roundTripMs": 80
                });
            tryVerify(() => lookUp("unstable-pill") !== null && find("unstable-pill").visible);
            const pill = find("unstable-pill");
            compare(pill.label, "Your connection is unstable");
            verify(Qt.colorEqual(pill.color, "#FFC107"));
            compare(pill.darkText, true);
            verify(!find("status-pill").visible);
            compare(own.quality, "poor");
            compare(own.Accessible.name, "Connection poor");
            verify(Qt.colorEqual(findChild(own, "link-bar-0").color, "#DC2626"));
            verify(!Qt.colorEqual(findChild(own, "link-bar-1").color, "#DC2626"));
            // The uplink recovers: the warning goes, all three bars light in teal.
            room.setUplink({
                    "lossFraction": 0,
                    "roundTripMs": 40
                });
            tryVerify(() => !pill.visible);
            compare(own.quality, "good");
            verify(Qt.colorEqual(findChild(own, "link-bar-2").color, "#13B59B"));
            compare(bob.quality, "fair");
        }

        function test_drawerWidth_data() {
            return [{
                    "tag": "wide",
                    "width": 1280,
                    "drawer": 360
                }, {
                    "tag": "narrow",
                    "width": 300,
                    "drawer": 300
                }];
        }
        function test_drawerWidth(data) {
            root.width = data.width;
            joinAs("participant");
            find("controls").chat();
            const drawer = find("side-drawer");
            tryCompare(drawer, "opened", true);
            compare(drawer.width, data.drawer);
            drawer.close();
            tryCompare(drawer, "visible", false);
        }

        function test_chatDrawerKeepsUnreadInStep() {
            joinAs("participant");
            peerChat("one");
            peerChat("two");
            tryCompare(meeting, "unread", 2);
            tryCompare(find("chat"), "badge", 2);
            const badge = findChild(find("chat"), "badge");
            verify(badge.visible);
            // Whole inside the bar's scroller, which clips.
            verify(badge.mapToItem(find("controls-scroller"), 0, 0).y >= 0);
            click("chat");
            const drawer = find("side-drawer");
            tryCompare(drawer, "opened", true);
            compare(meeting.unread, 0);
            verify(!findChild(find("chat"), "badge").visible);
            verify(find("chat-panel"));
            // While the chat shows, messages do not count.
            peerChat("three");
            tryCompare(find("chat-history"), "count", 3);
            compare(meeting.unread, 0);
            // Closed by its own button: they count again.
            click("panel-close");
            tryCompare(drawer, "visible", false);
            peerChat("four");
            tryCompare(meeting, "unread", 1);
            // The people panel in the drawer: still counting.
            click("people");
            tryCompare(drawer, "opened", true);
            verify(find("people-panel"));
            peerChat("five");
            tryCompare(meeting, "unread", 2);
            // A tap beside the drawer closes it too.
            mouseClick(root, 100, 300);
            tryCompare(drawer, "visible", false);
            compare(meeting.chatOpen, false);
        }

        function test_shareWithoutSourcesShowsNothing() {
            joinAs("participant");
            click("share");
            tryVerify(() => room.sourceListings() === 1);
            wait(100);
            verify(absent("source-picker"));
        }

        function test_shareThroughThePickerAndStop() {
            room.setSources([{
                        "id": "win-1",
                        "name": "Editor",
                        "isWindow": true
                    }, {
                        "id": "screen-0",
                        "name": "",
                        "isWindow": false
                    }]);
            joinAs("participant");
            compare(find("share").label, "Share screen");
            click("share");
            const picker = find("source-picker");
            tryCompare(picker, "opened", true);
            compare(picker.title, "Share your screen");
            // Screens first; a source without a name is "Screen".
            compare(findChild(find("source-0"), "source-name").text, "Screen");
            compare(findChild(find("source-1"), "source-name").text, "Editor");
            // Each card shows its source's picture, taken again and again while the picker shows.
            tryVerify(() => !findChild(find("source-0"), "source-picture").empty && !findChild(find("source-1"), "source-picture").empty);
            const taken = room.stills();
            tryVerify(() => room.stills() >= taken + 4, 5000, "the pictures are not live");
            click("source-1");
            tryCompare(meeting, "sharing", true);
            compare(room.displaysOpened(), ["win-1"]);
            compare(find("share").label, "Stop sharing");
            verify(find("share").active);
            verify(Qt.colorEqual(find("share").fill, "#2A55E8"));
            tryCompare(picker, "visible", false);
            // A closed picker takes no more pictures.
            const closedAt = room.stills();
            wait(200);
            compare(room.stills(), closedAt);
            // The button is a switch: no picker the second time.
            click("share");
            tryCompare(meeting, "sharing", false);
            compare(room.sourceListings(), 1);
            compare(find("share").label, "Share screen");
        }

        function test_dismissedPickerSharesNothing() {
            room.setSources([{
                        "id": "screen-0",
                        "name": "Built-in display",
                        "isWindow": false
                    }]);
            joinAs("participant");
            click("share");
            const picker = find("source-picker");
            tryCompare(picker, "opened", true);
            picker.reject();
            tryCompare(picker, "visible", false);
            wait(50);
            compare(room.displaysOpened(), []);
            compare(meeting.sharing, false);
        }

        function test_sourceChosenBeforeTheSendTransportStartsNothing() {
            room.setSources([{
                        "id": "screen-0",
                        "name": "Built-in display",
                        "isWindow": false
                    }]);
            // Not even the transports are made yet.
            room.hold("createWebRtcTransport");
            openRoom({
                    "joined": false
                });
            click("share");
            tryCompare(find("source-picker"), "opened", true);
            click("source-0");
            wait(100);
            compare(meeting.sharing, false);
            compare(room.displaysOpened(), []);
            compare(find("share").label, "Share screen");
        }

        // ---- Top bar and control bar
        function test_topBarTitleAndInvite() {
            room.holdJoin();
            openRoom({
                    "joined": false
                });
            compare(find("room-title").text, "Joining…");
            compare(find("room-code").text, "kpd-wxra-mzt");
            click("invite");
            compare(harness.clipboardText(), "https://meet.example/m/kpd-wxra-mzt");
            verify(snack.visible);
            compare(snack.text, "Invite link copied");
            compare(snack.duration, 4000);
        }

        function test_titleAfterJoin() {
            room.setTitle("Design review");
            joinAs("participant");
            tryCompare(find("room-title"), "text", "Design review");
        }

        function test_barButtonsFollowTheMeeting() {
            joinAs("participant");
            waitPublished();
            const labels = ["mic", "cam", "share", "hand", "react", "chat", "people"].map(n => find(n).label);
            compare(labels, ["Mute", "Stop video", "Share screen", "Raise hand", "React", "Chat", "People"]);
            verify(Qt.colorEqual(find("mic").fill, "#1FFFFFFF"));
            verify(!findChild(find("chat"), "badge").visible);
            click("mic");
            tryCompare(find("mic"), "label", "Unmute");
            verify(find("mic").danger);
            verify(Qt.colorEqual(find("mic").fill, "#DC2626"));
            compare(find("mic").iconName, "mic-off");
            tryVerify(() => room.methods().includes("pauseProducer"));
            click("cam");
            tryCompare(find("cam"), "label", "Start video");
            compare(find("cam").iconName, "videocam-off");
            click("hand");
            tryCompare(find("hand"), "label", "Lower hand");
            verify(Qt.colorEqual(find("hand").fill, "#2A55E8"));
            tryVerify(() => room.requestData("setHand").raised === true);
            // The accessible name is the label.
            compare(findChild(find("hand"), "circle").Accessible.name, "Lower hand");
            // Every button stays enabled.
            verify(find("leave").enabled);
        }

        function test_noMicrophoneKeepsTheButtonRedAndFlashes() {
            room.useDevices(false, false);
            joinAs("participant");
            compare(find("mic").label, "Unmute");
            verify(find("mic").danger);
            click("mic");
            tryCompare(find("flash-pill"), "label", "No microphone found");
            verify(find("flash-pill").visible);
            compare(find("mic").label, "Unmute");
            click("cam");
            tryCompare(find("flash-pill"), "label", "No camera found");
        }

        function test_reactionMenu() {
            joinAs("participant");
            click("react");
            const menu = find("reaction-menu");
            tryCompare(menu, "opened", true);
            const emojis = [0, 1, 2, 3, 4, 5].map(i => find("emoji-" + i).emoji);
            compare(emojis, ["👍", "👏", "\u2764\uFE0F", "😂", "😮", "🎉"]);
            compare(find("emoji-0").height, 40);
            // Left edge at the button's, top 60 px above it, then moved up to fit in the window.
            const button = find("react").mapToItem(null, 0, 0);
            compare(menu.x, button.x);
            verify(menu.y + menu.height <= root.height);
            click("emoji-5");
            tryCompare(menu, "visible", false);
            tryVerify(() => room.requestData("reaction").emoji === "🎉");
            tryCompare(find("reaction-1"), "visible", true);
            compare(findChild(find("reaction-1"), "reaction-name").label, "You");
            compare(findChild(find("reaction-1"), "reaction-emoji").text, "🎉");
            // Dismissed: nothing is sent.
            click("react");
            tryCompare(menu, "opened", true);
            menu.close();
            tryCompare(menu, "visible", false);
            wait(50);
            compare(room.methods().filter(m => m === "reaction").length, 1);
        }

        function test_narrowWindowScrollsTheBar() {
            root.width = 320;
            joinAs("participant");
            const controls = find("controls");
            const scroller = find("controls-scroller");
            compare(controls.width, 320);
            verify(scroller.contentWidth > scroller.width);
            // Scrolled to its end, "Leave" is inside the window and works.
            scroller.contentX = scroller.contentWidth - scroller.width;
            const leave = find("leave").mapToItem(root, 0, 0);
            verify(leave.x >= 0 && leave.x + find("leave").width <= root.width + 0.5);
            click("leave");
            tryCompare(waitFor("end-title"), "text", "You left the meeting");
        }

        function test_wideWindowCentresTheBar() {
            joinAs("participant");
            const controls = find("controls");
            compare(controls.width, controls.contentWidth);
            const at = controls.mapToItem(root, 0, 0);
            fuzzyCompare(at.x, (root.width - controls.width) / 2, 1);
            verify(find("leave").width >= 90);
            verify(find("leave").height >= 46);
        }

        // ---- Stage and tiles
        function test_aloneFillsTheStage() {
            joinAs("participant");
            const area = find("stage-area");
            const tile = find("tile-0");
            compare(tile.x, 8);
            compare(tile.y, 8);
            fuzzyCompare(tile.width, area.width - 16, 0.01);
            fuzzyCompare(tile.height, area.height - 16, 0.01);
            compare(findChild(tile, "tile-name").text, "Ann (you)");
            verify(!findChild(tile, "tile-host").visible);
            // The own camera, mirrored.
            const video = findChild(tile, "tile-video");
            verify(video);
            compare(video.mirror, true);
            compare(video.fit, "cover");
            tryCompare(video.binding, "ready", true);
            compare(video.binding.boundId, "capture");
        }

        function test_gridOfFive() {
            for (let i = 1; i <= 4; ++i)
                room.addPeer("p" + i, "Peer " + i, "participant", ["mic", "cam"]);
            joinAs("participant");
            tryVerify(() => lookUp("tile-4") !== null);
            const area = find("stage-area");
            const w = (area.width - 32) / 3;
            const h = (area.height - 24) / 2;
            fuzzyCompare(find("tile-4").x, 8 + (w + 8), 0.01);
            fuzzyCompare(find("tile-4").y, 8 + (h + 8), 0.01);
            fuzzyCompare(find("tile-4").width, w, 0.01);
            fuzzyCompare(find("tile-4").height, h, 0.01);
            // Remote cameras are not mirrored.
            tryVerify(() => findChild(find("tile-1"), "tile-video") !== null);
            compare(findChild(find("tile-1"), "tile-video").mirror, false);
        }

        function test_tileFlagsAndLabels() {
            room.addPeer("p1", "Bob", "host", ["mic:paused"], true);
            room.addPeer("p2", "", "participant", []);
            room.addPeer("p3", "Cid", "participant", ["mic"]);
            joinAs("participant");
            tryVerify(() => lookUp("tile-3") !== null);
            const bob = find("tile-1");
            compare(findChild(bob, "tile-name").text, "Bob");
            verify(findChild(bob, "tile-host").visible);
            compare(findChild(bob, "tile-host").text, " · host");
            verify(findChild(bob, "tile-mic-off").visible);
            verify(findChild(bob, "tile-hand").visible);
            compare(findChild(bob, "tile-initial").text, "B");
            // A muted active speaker gets no outline; an unmuted one does.
            room.notify("activeSpeaker", {
                    "peerId": "p1"
                });
            wait(50);
            verify(Qt.colorEqual(findChild(bob, "tile-outline").border.color, "transparent"));
            room.notify("activeSpeaker", {
                    "peerId": "p3"
                });
            tryVerify(() => Qt.colorEqual(findChild(find("tile-3"), "tile-outline").border.color, "#13B59B"));
            // An empty name: "?" in the avatar and an empty label.
            compare(findChild(find("tile-2"), "tile-initial").text, "?");
            compare(findChild(find("tile-2"), "tile-name").text, "");
            verify(!findChild(find("tile-0"), "tile-hand").visible);
        }

        function test_ownCameraOffShowsTheAvatar() {
            joinAs("participant");
            verify(findChild(find("tile-0"), "tile-video"));
            waitPublished();
            click("cam");
            tryVerify(() => findChild(find("tile-0"), "tile-video") === null);
            compare(findChild(find("tile-0"), "tile-initial").text, "A");
        }

        function test_rebuildsDoNotRebindRenderers() {
            for (let i = 1; i <= 3; ++i)
                room.addPeer("p" + i, "Peer " + i, "participant", ["mic", "cam"]);
            joinAs("participant");
            tryVerify(() => findChild(find("tile-3"), "tile-video") !== null);
            tryVerify(() => findChild(find("tile-3"), "tile-video").binding.ready);
            const before = room.videoStats();
            // Many changes that leave every stream as it was.
            for (let i = 0; i < 20; ++i) {
                room.notify("activeSpeaker", {
                        "peerId": "p" + (i % 3 + 1)
                    });
                room.notify("hand", {
                        "peerId": "p2",
                        "raised": i % 2 === 0
                    });
            }
            tryCompare(findChild(find("tile-2"), "tile-hand"), "visible", false);
            wait(100);
            const after = room.videoStats();
            compare(after.binds - before.binds, 0);
            compare(after.created - before.created, 0);
            // Somebody ahead leaves: each tile after them keeps its renderer and rebinds once.
            const third = findChild(find("tile-3"), "tile-video");
            const bindsOfThird = third.binding.binds;
            room.notify("peerLeft", {
                    "peerId": "p1"
                });
            tryVerify(() => lookUp("tile-3") === null);
            const moved = room.videoStats();
            compare(moved.binds - after.binds, 2);
            compare(moved.created - after.created, 0);
            compare(findChild(find("tile-2"), "tile-name").text, "Peer 3");
            // The renderer of the tile that went is released.
            compare(moved.live, after.live - 1);
            compare(bindsOfThird, 1);
        }

        function test_presenterLayout_data() {
            return [{
                    "tag": "landscape",
                    "width": 1280,
                    "height": 720,
                    "stripRight": true
                }, {
                    "tag": "portrait",
                    "width": 500,
                    "height": 900,
                    "stripRight": false
                }];
        }
        function test_presenterLayout(data) {
            root.width = data.width;
            root.height = data.height;
            room.addPeer("p1", "Bob", "participant", ["cam", "screen"]);
            room.addPeer("p2", "Cid", "participant", ["screen"]);
            joinAs("participant");
            tryVerify(() => lookUp("stage-presenter") !== null);
            compare(find("presenter-label").label, "Bob is presenting");
            const video = find("presenter-video");
            compare(video.mirror, false);
            compare(video.fit, "contain");
            tryCompare(video.binding, "boundId", "stream-c-p1-screen");
            const area = find("presenter-area");
            const strip = find("presenter-strip");
            compare(strip.x > area.x + area.width, data.stripRight);
            compare(strip.y > area.y + area.height, !data.stripRight);
            if (data.stripRight)
                compare(strip.width, 160);
            else
                compare(strip.height, 92);
            const tile = find("strip-tile-0");
            compare(tile.width, 160);
            compare(tile.height, data.stripRight ? 90 : 92);
            compare(tile.small, true);
            compare(lookUp("strip-tile-2").objectName, "strip-tile-2");
            // Bob stops: Cid presents, on the same renderer.
            room.notify("consumerClosed", {
                    "consumerId": "c-p1-screen"
                });
            tryCompare(find("presenter-label"), "label", "Cid is presenting");
            tryCompare(find("presenter-video").binding, "boundId", "stream-c-p2-screen");
            room.notify("consumerClosed", {
                    "consumerId": "c-p2-screen"
                });
            tryVerify(() => lookUp("stage-grid") !== null);
        }

        function test_ownShareWinsAndSquareStagePutsTheStripBelow() {
            room.addPeer("p1", "Bob", "participant", ["screen"]);
            room.setSources([{
                        "id": "win-1",
                        "name": "Editor",
                        "isWindow": true
                    }]);
            joinAs("participant");
            tryCompare(waitFor("presenter-label"), "label", "Bob is presenting");
            click("share");
            tryCompare(find("source-picker"), "opened", true);
            click("source-0");
            tryCompare(find("presenter-label"), "label", "You are presenting");
            // A shared window still shows.
            tryCompare(find("presenter-video").binding, "boundId", "display-win-1");
            verify(absent("presenting-panel"));
            // A square stage: the strip goes below.
            const area = find("stage-area");
            root.width = area.height;
            tryVerify(() => Math.abs(find("stage-area").width - find("stage-area").height) < 1);
            root.height = root.height + (find("stage-area").width - find("stage-area").height);
            tryVerify(() => find("stage-area").width === find("stage-area").height);
            const strip = find("presenter-strip");
            verify(strip.y > find("presenter-area").y + find("presenter-area").height);
        }

        function test_ownWholeScreenShowsACalmPanel() {
            room.addPeer("p1", "Bob", "participant", []);
            room.setSources([{
                        "id": "screen-0",
                        "name": "Display",
                        "isWindow": false
                    }]);
            joinAs("participant");
            waitPublished();
            click("share");
            tryCompare(find("source-picker"), "opened", true);
            click("source-0");
            tryCompare(meeting, "sharing", true);
            tryCompare(find("source-picker"), "visible", false);
            // The others get the screen; here it is not drawn inside itself.
            tryCompare(room, "producers", 3);
            const panel = waitFor("presenting-panel");
            verify(panel.visible);
            compare(find("presenting-text").text, "You are presenting to everyone");
            compare(lookUp("presenter-video"), null);
            verify(absent("presenter-label"));
            click("stop-presenting");
            tryCompare(meeting, "sharing", false);
            tryVerify(() => lookUp("stage-grid") !== null);
            compare(find("share").label, "Share screen");
        }

        // ---- People panel
        function test_peopleAlone_data() {
            return [{
                    "tag": "participant",
                    "role": "participant",
                    "own": "Ann (you)"
                }, {
                    "tag": "host",
                    "role": "host",
                    "own": "Ann (you) · host"
                }];
        }
        function test_peopleAlone(data) {
            joinAs(data.role);
            click("people");
            tryCompare(find("side-drawer"), "opened", true);
            compare(findChild(find("people-header"), "panel-title").text, "People (1)");
            compare(find("person-me").text, data.own);
            compare(find("people-list").count, 0);
        }

        function test_peopleRowsAndHostActions_data() {
            return [{
                    "tag": "host",
                    "role": "host"
                }, {
                    "tag": "participant",
                    "role": "participant"
                }];
        }
        function test_peopleRowsAndHostActions(data) {
            room.addPeer("p1", "Bob", "participant", ["mic:paused"], true);
            room.addPeer("p2", "Cid", "host", ["mic"]);
            room.addPeer("p3", "A very long name that never pushes the buttons out of the row at all, not even here", "participant", ["mic"]);
            joinAs(data.role);
            const host = data.role === "host";
            click("people");
            tryCompare(find("side-drawer"), "opened", true);
            compare(findChild(find("people-header"), "panel-title").text, "People (4)");
            const bob = find("person-0");
            compare(findChild(bob, "person-name").text, "✋ Bob");
            compare(findChild(bob, "person-mic").name, "mic-off");
            verify(Qt.colorEqual(findChild(bob, "person-mic").color, "#FF5252"));
            verify(!find("mute-0").visible);
            compare(find("remove-0").visible, host);
            const cid = find("person-1");
            compare(findChild(cid, "person-name").text, "Cid · host");
            compare(findChild(cid, "person-mic").name, "mic");
            verify(Qt.colorEqual(findChild(cid, "person-mic").color, "#8AFFFFFF"));
            compare(find("mute-1").visible, host);
            compare(find("remove-1").visible, host);
            // The long name is cut and the end part stays inside the row.
            const longRow = find("person-2");
            verify(findChild(longRow, "person-name").truncated);
            const remove = find("remove-2");
            if (host)
                verify(remove.mapToItem(longRow, 0, 0).x + remove.width <= longRow.width + 0.5);
            if (!host)
                return;
            click("mute-1");
            tryVerify(() => room.requestData("hostMute").peerId === "p2");
        }

        function test_hostConfirmsRemoval_data() {
            return [{
                    "tag": "cancel",
                    "choice": "remove-cancel",
                    "sent": false
                }, {
                    "tag": "remove",
                    "choice": "remove-ok",
                    "sent": true
                }];
        }
        function test_hostConfirmsRemoval(data) {
            room.addPeer("p1", "Bob", "participant", ["mic"]);
            room.addPeer("p2", "Cid", "participant", ["mic"]);
            joinAs("host");
            click("people");
            tryCompare(find("side-drawer"), "opened", true);
            click("remove-1");
            const confirm = find("remove-confirm");
            tryCompare(confirm, "opened", true);
            compare(find("remove-question").text, "Remove Cid from the meeting?");
            // Nothing goes before the answer.
            verify(!room.methods().includes("hostRemove"));
            click(data.choice);
            tryCompare(confirm, "visible", false);
            if (data.sent)
                tryVerify(() => room.methods().includes("hostRemove") && room.requestData("hostRemove").peerId === "p2");
            else
                wait(100);
            compare(room.methods().includes("hostRemove"), data.sent);
            compare(find("side-drawer").opened, true);
        }

        function test_leavingPeerGoesWhileTheDrawerIsOpen() {
            room.addPeer("p1", "Bob", "participant", []);
            room.addPeer("p2", "Cid", "participant", []);
            joinAs("participant");
            click("people");
            tryCompare(find("side-drawer"), "opened", true);
            compare(find("people-list").count, 2);
            room.notify("peerLeft", {
                    "peerId": "p1"
                });
            tryCompare(find("people-list"), "count", 1);
            compare(findChild(find("person-0"), "person-name").text, "Cid");
            compare(findChild(find("people-header"), "panel-title").text, "People (2)");
            verify(find("side-drawer").opened);
        }

        // ---- Chat panel
        function test_chatNoticeThenHistory() {
            joinAs("participant");
            click("chat");
            tryCompare(find("side-drawer"), "opened", true);
            verify(find("chat-notice").visible);
            compare(find("chat-notice").text, "Messages are seen by everyone in the meeting and aren't saved afterwards.");
            verify(!find("chat-history").visible);
            peerChat("hello");
            tryVerify(() => find("chat-history").visible);
            verify(!find("chat-notice").visible);
            compare(findChild(waitFor("chat-0"), "chat-text").text, "hello");
        }

        function test_chatCaptionsAndClock_data() {
            return [{
                    "tag": "12-hour",
                    "clock": 12,
                    "time": "12:05 AM"
                }, {
                    "tag": "24-hour",
                    "clock": 24,
                    "time": "00:05"
                }];
        }
        function test_chatCaptionsAndClock(data) {
            room.setClock(data.clock);
            const at = new Date(2024, 2, 1, 0, 5, 30).getTime();
            room.setChatTime(at);
            joinAs("participant");
            click("chat");
            tryCompare(find("side-drawer"), "opened", true);
            room.chatFrom("p1", "Bob", "from Bob", at);
            find("chat-field").text = "mine";
            click("chat-send");
            compare(find("chat-field").text, "");
            tryCompare(find("chat-history"), "count", 2);
            compare(findChild(waitFor("chat-0"), "chat-caption").text, "Bob · " + data.time);
            compare(findChild(waitFor("chat-1"), "chat-caption").text, "You · " + data.time);
            compare(room.requestData("chat").text, "mine");
        }

        function test_ownMessageAfterANewPeerIdIsCaptionedWithItsName() {
            room.setClock(24);
            room.setChatTime(new Date(2024, 2, 1, 15, 7).getTime());
            joinAs("participant");
            click("chat");
            tryCompare(find("side-drawer"), "opened", true);
            find("chat-field").forceActiveFocus();
            find("chat-field").text = "before";
            keyClick(Qt.Key_Return);
            tryCompare(find("chat-history"), "count", 1);
            compare(findChild(waitFor("chat-0"), "chat-caption").text, "You · 15:07");
            // The connection comes back with another peer id.
            room.setYou("me-2", "Ann", "participant");
            room.dropConnection();
            tryCompare(meeting, "myId", "me-2", 5000);
            // The rows may be made anew after the reconnection: look the caption up on every try.
            tryVerify(() => {
                    const row = lookUp("chat-0");
                    const caption = row ? findChild(row, "chat-caption") : null;
                    return caption !== null && caption.text === "Ann · 15:07";
                }, 5000, "the caption names the new peer id's owner");
        }

        function test_chatFieldLimitAndEmptySend() {
            joinAs("participant");
            click("chat");
            tryCompare(find("side-drawer"), "opened", true);
            const field = find("chat-field");
            compare(field.placeholderText, "Send a message");
            // An emoji of several code points counts once; a longer paste is cut at 2000.
            const family = "👨‍👩‍👧";
            field.text = family.repeat(2001);
            compare(TextTools.length(field.text), 2000);
            compare(field.text, family.repeat(2000));
            field.text = "x".repeat(2500);
            compare(field.text.length, 2000);
            // Typed or pasted in the middle of a full field: what is there stays, the insertion goes.
            field.text = "a" + "x".repeat(1998) + "b";
            field.cursorPosition = 1;
            TextTools.copy("yz");
            field.paste();
            compare(field.text, "a" + "x".repeat(1998) + "b");
            compare(field.cursorPosition, 1);
            // Inserted elsewhere than the caret, the same.
            field.insert(1999, "yz");
            compare(field.text, "a" + "x".repeat(1998) + "b");
            // Pressing Send with an empty field sends nothing.
            field.text = "";
            click("chat-send");
            field.text = "   ";
            click("chat-send");
            compare(field.text, "");
            wait(100);
            verify(!room.methods().includes("chat"));
        }

        function test_anyChangeBringsTheNewestMessageIntoView() {
            joinAs("participant");
            click("chat");
            tryCompare(find("side-drawer"), "opened", true);
            for (let i = 0; i < 40; ++i)
                peerChat("message " + i + " with enough words to take a line or two in the panel");
            const history = find("chat-history");
            tryCompare(history, "count", 40);
            tryVerify(() => history.contentHeight > history.height);
            tryVerify(() => history.atYEnd);
            // The user scrolls back.
            history.contentY = history.originY;
            waitForItemPolished(history);
            verify(!history.atYEnd);
            // Somebody mutes: any change of the meeting scrolls back to the end.
            room.notify("activeSpeaker", {
                    "peerId": null
                });
            tryVerify(() => history.atYEnd);
        }

        function test_drawerClosedLosesTheUnsentText() {
            joinAs("participant");
            click("chat");
            tryCompare(find("side-drawer"), "opened", true);
            find("chat-field").text = "draft";
            find("side-drawer").close();
            tryCompare(find("side-drawer"), "visible", false);
            click("chat");
            tryCompare(find("side-drawer"), "opened", true);
            compare(find("chat-field").text, "");
        }

        // ---- Reactions and end view
        function test_reactionsStackAndKeepTheirClocks() {
            room.addPeer("p1", "Bob", "participant", []);
            joinAs("participant");
            room.notify("reaction", {
                    "peerId": "p1",
                    "emoji": "👍"
                });
            room.notify("reaction", {
                    "peerId": "ghost",
                    "emoji": "👏"
                });
            waitFor("reaction-2");
            screen.controller.react("🎉");
            tryVerify(() => lookUp("reaction-3") !== null);
            const first = find("reaction-1");
            const third = find("reaction-3");
            compare(findChild(first, "reaction-name").label, "Bob");
            compare(findChild(find("reaction-2"), "reaction-name").label, "Someone");
            compare(findChild(third, "reaction-name").label, "You");
            // Newest lowest.
            tryVerify(() => third.y > find("reaction-2").y && find("reaction-2").y > first.y);
            // Rebuilt many times, an entry runs on: its progress never goes back.
            let last = first.t;
            for (let i = 0; i < 10; ++i) {
                room.notify("activeSpeaker", {
                        "peerId": i % 2 ? "p1" : null
                    });
                wait(30);
                verify(first.t >= last);
                last = first.t;
            }
            verify(last > 0);
            verify(first.opacity < 1);
            // Gone once the Meeting removes them (3500 ms).
            tryVerify(() => lookUp("reaction-1") === null, 5000);
        }

        function test_endedByTheHost() {
            joinAs("participant");
            room.closeConnection(4001, "The host ended the meeting");
            tryCompare(meeting, "status", Meeting.Ended);
            waitFor("end-title");
            compare(find("end-title").text, meeting.endReason);
            verify(meeting.endReason !== "");
            verify(absent("end-detail"));
            compare(find("back-home").text, "Back to home");
            compare(find("back-home").width, 220);
        }

        // ---- Plain text only
        function test_namesAndTextsAreNeverMarkup() {
            const hostile = "<img src=x><b>Bob</b>";
            room.setTitle("<i>" + hostile + "</i>");
            room.setYou("me", hostile, "host");
            room.addPeer("p1", hostile, "participant", ["mic"], true);
            openRoom();
            room.chatFrom("p1", hostile, hostile, Date.now());
            room.notify("reaction", {
                    "peerId": "p1",
                    "emoji": "👍"
                });
            room.notify("hand", {
                    "peerId": "p1",
                    "raised": true
                });
            click("people");
            tryCompare(find("side-drawer"), "opened", true);
            tryVerify(() => lookUp("reaction-1") !== null);
            compare(find("room-title").text, "<i>" + hostile + "</i>");
            compare(findChild(find("tile-1"), "tile-name").text, hostile);
            compare(find("flash-pill").label, hostile + " raised a hand");
            let checked = 0;
            const visit = item => {
                if (item.text !== undefined && typeof item.text === "string" && item.text.indexOf("<img") >= 0 && item.textFormat !== undefined) {
                    compare(item.textFormat, Text.PlainText, item.objectName + " shows " + item.text);
                    // Drawn as its characters: far wider than the word "Bob".
                    verify(item.contentWidth > 60 || item.truncated, item.objectName);
                    ++checked;
                }
                for (let i = 0; i < item.children.length; ++i)
                    visit(item.children[i]);
            };
            visit(root);
            visit(find("side-drawer").contentItem);
            // Title, both tiles, flash, the reaction's name, people row and own row (a reaction is one of the known emoji,
            // nothing else is shown).
            verify(checked >= 7, "checked " + checked);
            click("panel-close");
            tryCompare(find("side-drawer"), "visible", false);
            click("chat");
            tryCompare(find("side-drawer"), "opened", true);
            compare(findChild(waitFor("chat-0"), "chat-text").textFormat, Text.PlainText);
            compare(findChild(waitFor("chat-0"), "chat-caption").textFormat, Text.PlainText);
            room.notify("meetingEnded", {
                    "by": hostile
                });
            waitFor("end-title");
            compare(find("end-title").text, hostile + " ended the meeting");
            compare(find("end-title").textFormat, Text.PlainText);
        }

        // ---- Keyboard
        // Each shortcut does what its button does and shows in its tooltip; except that leaving never happens at once,
        // even for a participant: the sheet asks, without "End meeting for all".
        function test_shortcutsActAndShowInTheTooltips_data() {
            const drawerShows = panel => () => find("side-drawer").opened && lookUp(panel) !== null;
            return [{
                    "tag": "microphone",
                    "button": "mic",
                    "key": Qt.Key_D,
                    "modifiers": Qt.ControlModifier,
                    "text": "Ctrl+D",
                    "done": () => !meeting.micOn
                }, {
                    "tag": "camera",
                    "button": "cam",
                    "key": Qt.Key_E,
                    "modifiers": Qt.ControlModifier,
                    "text": "Ctrl+E",
                    "done": () => !meeting.camOn
                }, {
                    "tag": "hand",
                    "button": "hand",
                    "key": Qt.Key_H,
                    "modifiers": Qt.ControlModifier | Qt.ShiftModifier,
                    "text": "Ctrl+Shift+H",
                    "done": () => meeting.handRaised
                }, {
                    "tag": "share",
                    "button": "share",
                    "key": Qt.Key_S,
                    "modifiers": Qt.ControlModifier | Qt.ShiftModifier,
                    "text": "Ctrl+Shift+S",
                    "done": () => lookUp("source-picker") !== null && find("source-picker").opened
                }, {
                    "tag": "chat",
                    "button": "chat",
                    "key": Qt.Key_C,
                    "modifiers": Qt.ControlModifier | Qt.ShiftModifier,
                    "text": "Ctrl+Shift+C",
                    "done": drawerShows("chat-panel")
                }, {
                    "tag": "people",
                    "button": "people",
                    "key": Qt.Key_P,
                    "modifiers": Qt.ControlModifier | Qt.ShiftModifier,
                    "text": "Ctrl+Shift+P",
                    "done": drawerShows("people-panel")
                }, {
                    "tag": "leave",
                    "button": "leave",
                    "key": Qt.Key_L,
                    "modifiers": Qt.ControlModifier | Qt.ShiftModifier,
                    "text": "Ctrl+Shift+L",
                    "done": () => find("leave-sheet").opened && !find("end-choice").visible && meeting.status === Meeting.Joined
                }];
        }
        function test_shortcutsActAndShowInTheTooltips(data) {
            room.setSources([{
                        "id": "screen-0",
                        "name": "Built-in display",
                        "isWindow": false
                    }]);
            joinAs("participant");
            waitPublished();
            const button = find(data.button);
            const tipped = findChild(button, "circle") || button;
            compare(tipped.ToolTip.text, (button.label || "Leave") + " (" + data.text + ")");
            keyClick(data.key, data.modifiers);
            tryVerify(data.done, 5000, "the shortcut acted");
        }

        function test_spaceHeldTalksWhileMutedButNotWhileTyping() {
            joinAs("participant");
            waitPublished();
            click("mic");
            tryCompare(meeting, "micOn", false);
            keyPress(Qt.Key_Space);
            compare(meeting.micOn, true);
            compare(find("mic").label, "Mute");
            tryVerify(() => room.methods().includes("resumeProducer"));
            keyRelease(Qt.Key_Space);
            compare(meeting.micOn, false);
            // The chat opens with its field focused: Space is a space there.
            click("chat");
            tryCompare(find("side-drawer"), "opened", true);
            tryVerify(() => find("chat-field").activeFocus, 5000, "the chat field has the focus");
            keyPress(Qt.Key_Space);
            compare(meeting.micOn, false);
            keyRelease(Qt.Key_Space);
            compare(find("chat-field").text, " ");
            // The shortcuts work there too.
            keyClick(Qt.Key_D, Qt.ControlModifier);
            tryCompare(meeting, "micOn", true);
            compare(find("chat-field").text, " ");
        }

        function test_escapeCloses_data() {
            return [{
                    "tag": "leave sheet",
                    "role": "host",
                    "button": "leave",
                    "popup": "leave-sheet"
                }, {
                    "tag": "source picker",
                    "role": "participant",
                    "button": "share",
                    "popup": "source-picker"
                }, {
                    "tag": "chat",
                    "role": "participant",
                    "button": "chat",
                    "popup": "side-drawer"
                }, {
                    "tag": "people",
                    "role": "participant",
                    "button": "people",
                    "popup": "side-drawer"
                }];
        }
        function test_escapeCloses(data) {
            room.setSources([{
                        "id": "screen-0",
                        "name": "Built-in display",
                        "isWindow": false
                    }]);
            joinAs(data.role);
            click(data.button);
            const popup = find(data.popup);
            tryCompare(popup, "opened", true);
            keyClick(Qt.Key_Escape);
            tryCompare(popup, "visible", false);
            compare(meeting.status, Meeting.Joined);
            compare(meeting.sharing, false);
            compare(meeting.chatOpen, false);
        }

        name: "Room"
        when: windowShown
    }
}
