#!/usr/bin/python3
"""Drives the Windows program under Wine as a user would, against the local meeting service.

Run by scripts/test-windows-program inside a virtual X screen with a Wine server up. It starts zelvaro.exe, checks
its home screen in a screenshot (not blank; the title and the two main buttons read back by OCR), clicks through
"New meeting", "Create meeting", "Start now" and "Join now" where OCR finds them, lets the Linux peer join the same
meeting, and checks both ways: the peer decodes the Windows program's video and sound, and the Windows program
decodes the peer's (its log says so, the service sees it consume, its room shows the peer).
Prints what it saw; exits non-zero on the first expectation that fails. Every wait is bounded.
"""

import argparse
import difflib
import json
import os
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

from PIL import Image, ImageChops, ImageFilter, ImageGrab, ImageOps, ImageStat

WINDOWS_NAME = "Windows peer"
LINUX_NAME = "Linux peer"


class Failure(Exception):
    pass


def log(message):
    print(f"test-windows-program: {message}", flush=True)


def screenshot(out, name):
    image = ImageGrab.grab(xdisplay=os.environ["DISPLAY"])
    path = out / f"{name}.png"
    image.save(path)
    return image, path


def readable_variants(image):
    """The screenshot as tesseract reads it best, at twice the size: in grey, and with each filled button turned into
    dark text on white (its light text on a coloured fill reads in neither colour nor grey)."""
    rgb = image.convert("RGB")
    rgb = rgb.resize((rgb.width * 2, rgb.height * 2), Image.LANCZOS)
    grey = rgb.convert("L")
    _, saturation, value = rgb.convert("HSV").split()
    buttons = saturation.point(lambda v: 255 if v > 100 else 0).filter(ImageFilter.BoxBlur(12)).point(
        lambda v: 255 if v > 128 else 0)
    whitish = ImageChops.multiply(saturation.point(lambda v: 255 if v < 60 else 0),
                                  value.point(lambda v: 255 if v > 200 else 0))
    return {"grey": grey, "buttons": Image.composite(ImageOps.invert(whitish), grey, buttons)}


def text_lines(path):
    """The lines of text tesseract reads in a screenshot: each a list of (word, left, top, width, height) in screen
    pixels, without tokens that hold no letter or digit (icons read as punctuation)."""
    lines = {}
    for name, image in readable_variants(Image.open(path)).items():
        prepared = path.with_name(f"{path.stem}-{name}.png")
        image.save(prepared)
        result = subprocess.run(["tesseract", str(prepared), "-", "--psm", "11", "tsv"], capture_output=True,
                                text=True, timeout=120, check=False)
        prepared.unlink()
        for row in result.stdout.splitlines()[1:]:
            fields = row.split("\t")
            if len(fields) != 12 or float(fields[10]) <= 30 or not any(c.isalnum() for c in fields[11]):
                continue
            left, top, width, height = (int(v) // 2 for v in fields[6:10])
            lines.setdefault((name, *fields[2:5]), []).append((fields[11].strip(), left, top, width, height))
    return list(lines.values())


def same_word(read, wanted):
    """OCR misreads a letter now and then (the serif fallback font under Wine: "Creates" for "Create")."""
    return difflib.SequenceMatcher(None, read.lower().strip(".,:;!?\u2026"), wanted).ratio() >= 0.8


def find_phrase(lines, phrase):
    """The centre of the first line that reads the phrase word for word (a button's label, not a sentence holding
    its words), or None."""
    wanted = phrase.lower().split()
    for line in lines:
        if len(line) == len(wanted) and all(same_word(w[0], want) for w, want in zip(line, wanted)):
            left, top = line[0][1], min(w[2] for w in line)
            right, bottom = line[-1][1] + line[-1][3], max(w[2] + w[4] for w in line)
            return (left + right) // 2, (top + bottom) // 2
    return None


def wait_for_phrases(out, name, phrases, seconds):
    """Screenshots until every phrase is read on screen; their centres."""
    deadline = time.monotonic() + seconds
    while True:
        image, path = screenshot(out, name)
        lines = text_lines(path)
        found = {p: find_phrase(lines, p) for p in phrases}
        if all(found.values()):
            return image, found
        if time.monotonic() > deadline:
            missing = [p for p, at in found.items() if not at]
            raise Failure(f"{name}: not on screen after {seconds} s: {missing}; read: "
                          f"{' | '.join(' '.join(w[0] for w in line) for line in lines)[:600]}")
        time.sleep(2)


def click(at):
    subprocess.run(["xdotool", "mousemove", str(at[0]), str(at[1]), "click", "1"], check=True, timeout=10)


def not_blank(image):
    """A drawn screen has many colours and real contrast; a blank or single-colour one has neither."""
    small = image.convert("RGB").resize((320, 180))
    colours = len(set(small.getdata()))
    spread = max(ImageStat.Stat(small.convert("L")).stddev[0], 0)
    return colours > 20 and spread > 10, f"{colours} colours, brightness spread {spread:.1f}"


def settings_file(wine_prefix):
    user = os.environ.get("USER") or "root"
    return Path(wine_prefix) / "drive_c" / "users" / user / "AppData" / "Roaming" / "com.orlathe" / "zelvaro" / \
        "settings.json"


def meeting_created(wine_prefix, server, seconds):
    """The meeting the program created: the one it keeps a host key for in its settings file."""
    deadline = time.monotonic() + seconds
    path = settings_file(wine_prefix)
    while time.monotonic() < deadline:
        try:
            keys = json.loads(json.loads(path.read_text(encoding="utf-8")).get("zelvaro.hostKeys", "{}"))
            codes = list(keys.get(server, {}).keys())
            if codes:
                return codes[0]
        except (OSError, ValueError):
            pass
        time.sleep(1)
    raise Failure(f"no host key appeared in {path} within {seconds} s")


def inspect(server, code):
    with urllib.request.urlopen(f"{server}/api/inspect/meetings/{code}", timeout=10) as reply:
        return json.load(reply)


def peer_named(seen, name):
    for peer in seen.get("peers", []):
        if peer.get("name") == name:
            return peer
    return None


def wait_until(what, check, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = check()
        if result:
            return result
        time.sleep(1)
    raise Failure(f"{what}: not within {seconds} s")


def windows_path(path):
    """The path as Wine's Windows programs see it (the Linux root is drive Z:)."""
    return "Z:" + str(path.resolve()).replace("/", "\\")


def run(args):
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    wine_log = open(out / "wine.log", "w", encoding="utf-8")
    env = dict(os.environ)
    env.update({
        # The fake camera, microphone and speakers: a plugin only this test puts on the plugin path.
        "GST_PLUGIN_PATH_1_0": args.test_plugins,
        # The program's messages, which a GUI program under Wine shows no one otherwise.
        "ZELVARO_LOG_FILE": windows_path(out / "program.log"),
        # Wine's errors; a crash's stack comes from the program itself.
        "WINEDEBUG": "-all,err+all",
        # GStreamer's warnings and errors, which the program's log does not carry.
        "GST_DEBUG": "2",
        "GST_DEBUG_FILE": windows_path(out / "gstreamer.log"),
    })
    log("starting zelvaro.exe under Wine")
    program = subprocess.Popen(["wine", str(Path(args.program) / "zelvaro.exe")], env=env, stdout=wine_log,
                               stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    peer = None
    try:
        image, found = wait_for_phrases(out, "home", ["Zelvaro", "New meeting", "Join"], 180)
        ok, why = not_blank(image)
        if not ok:
            raise Failure(f"the home screen looks blank: {why}")
        log(f"home screen drawn ({why}); read the title and the buttons at {found}")

        click(found["New meeting"])
        _, found = wait_for_phrases(out, "new-meeting", ["Create meeting"], 60)
        click(found["Create meeting"])
        code = meeting_created(args.wine_prefix, args.server, 60)
        log(f"meeting {code} created by the program")
        _, found = wait_for_phrases(out, "ready", ["Start now"], 60)
        click(found["Start now"])
        _, found = wait_for_phrases(out, "prejoin", ["Join now"], 120)
        click(found["Join now"])
        wait_until("the program in the meeting with camera and microphone",
                   lambda: (p := peer_named(inspect(args.server, code), WINDOWS_NAME)) and
                   len(p.get("producers", [])) >= 2, 120)
        log("the program joined and publishes camera and microphone")

        peer = subprocess.Popen([args.peer, "--server", args.server, "--meeting", code, "--remote", WINDOWS_NAME,
                                 "--name", LINUX_NAME, "--stay", "40"], stdout=subprocess.PIPE, text=True,
                                env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        wait_until("the program consuming the Linux peer's camera and microphone",
                   lambda: (p := peer_named(inspect(args.server, code), WINDOWS_NAME)) and
                   len(p.get("consumers", [])) >= 2, 120)
        wait_until("the program decoding the Linux peer's sound and pictures", lambda: all(
            f"first decoded {kind} received" in (out / "program.log").read_text(errors="replace")
            for kind in ("audio", "video")), 120)
        log("the program decodes the Linux peer's sound and pictures (its log)")

        # Under Wine Qt Quick draws in software, which draws no video (a video item needs a graphics API): the
        # room is checked for the peer's tile, the pictures by the program's log above.
        wait_for_phrases(out, "room", [LINUX_NAME], 60)
        log("the room shows the Linux peer's tile")

        report, _ = peer.communicate(timeout=300)
        log(f"the Linux peer received: {report.strip()}")
        if peer.returncode != 0:
            raise Failure("the Linux peer did not decode the program's video and sound")
        peer = None
        return 0
    except Failure as failure:
        log(f"FAILED: {failure}")
        screenshot(out, "at-failure")
        return 1
    finally:
        if peer:
            peer.kill()
        subprocess.run(["wine", "taskkill", "/im", "zelvaro.exe"], timeout=30, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            program.wait(timeout=20)
        except subprocess.TimeoutExpired:
            program.kill()
        wine_log.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True, help="the install folder")
    parser.add_argument("--wine-prefix", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--peer", required=True, help="the Linux peer program")
    parser.add_argument("--test-plugins", required=True, help="Windows path of the fake devices' plugin folder")
    parser.add_argument("--out", required=True, help="where screenshots and logs go")
    return run(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
