#!/usr/bin/python3
"""The frames of the benches' webcam-like clip, as numbered JPEG files: webcam-clip.sh calls this and keeps the result.

    webcam-clip.py BACKGROUND_IMAGE OUT_DIR

A person's head and shoulders in front of a photo, 1280x720 at 24 fps for 10 s: the body sways, the head nods and
tilts, the face turns a little, the eyes blink and the mouth talks; the exposure drifts slowly, as a webcam's
automatic exposure does, and every frame carries its own sensor noise, stronger in the dark. All motion and light
follow whole periods of the clip, so it loops without a jump. Deterministic: one fixed seed, one stream per frame.

Python with numpy and Pillow (Debian's python3-numpy, python3-pil): the picture is arithmetic on whole arrays
(shading, noise, blending), which GStreamer's elements cannot draw and the shell cannot do at this speed.
"""
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

WIDTH, HEIGHT = 1280, 720
FPS = 24
FRAMES = 10 * FPS
SEED = 20261218
QUALITY = 93


def periodic(phase, terms):
    """A sum of sines of whole harmonics of the clip: (amplitude, harmonic, offset) each, so frame FRAMES is frame 0."""
    return sum(a * np.sin(2 * np.pi * k * phase + o) for a, k, o in terms)


def blur(values, sigma_y, sigma_x):
    """A gaussian blur of a 2-D array (through its spectrum; the edges wrap, which noise does not mind)."""
    fy = np.fft.fftfreq(values.shape[0])[:, None]
    fx = np.fft.rfftfreq(values.shape[1])[None, :]
    transfer = np.exp(-2 * np.pi**2 * ((fy * sigma_y) ** 2 + (fx * sigma_x) ** 2))
    return np.fft.irfft2(np.fft.rfft2(values) * transfer, s=values.shape).astype(np.float32)


def smooth_noise(rng, shape, sigma_y, sigma_x=None):
    """Gaussian noise blurred to a grain of about `sigma` pixels, scaled back to unit deviation."""
    blurred = blur(rng.standard_normal(shape), sigma_y, sigma_y if sigma_x is None else sigma_x)
    return blurred / max(float(blurred.std()), 1e-6)


def background(path):
    """The photo cropped to 16:9 a little inside its edges (a camera's field, not the whole scene), with the soft
    darkening of a webcam lens toward the corners."""
    photo = Image.open(path).convert("RGB")
    w, h = photo.size
    crop_w = int(w * 0.86)
    crop_h = crop_w * HEIGHT // WIDTH
    left = (w - crop_w) // 2
    top = min(h - crop_h, int(h * 0.16))
    picture = photo.crop((left, top, left + crop_w, top + crop_h)).resize((WIDTH, HEIGHT), Image.LANCZOS)
    rgb = np.asarray(picture, dtype=np.float32)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    r2 = ((x - WIDTH / 2) / (WIDTH / 2)) ** 2 + ((y - HEIGHT / 2) / (HEIGHT / 2)) ** 2
    return rgb * (1 - 0.16 * r2 / 2)[..., None]


def layer(shape_mask, color, texture, shade):
    """An RGBA layer: `color` modulated by `shade` (multiplicative) and `texture` (levels added), opaque where the
    mask is (its edge antialiased by a slight blur)."""
    rgb = np.clip(np.asarray(color, np.float32) * shade[..., None] + texture[..., None], 0, 255)
    alpha = np.asarray(Image.fromarray(shape_mask.astype(np.uint8) * 255).filter(ImageFilter.GaussianBlur(1.2)))
    return np.dstack([rgb, alpha.astype(np.float32)])


def over(bottom, top):
    """`top` over `bottom`, both RGBA with alpha 0-255."""
    a = top[..., 3:] / 255
    rgb = top[..., :3] * a + bottom[..., :3] * (1 - a)
    alpha = top[..., 3:] + bottom[..., 3:] * (1 - a)
    return np.dstack([rgb, alpha])


def body_layer(rng):
    """Shoulders and chest in a knitted jumper, with a neck above the collar; full frame size, the person centred."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    cx = WIDTH / 2
    # A superellipse: broad, rounded shoulders rather than an oval.
    torso = np.abs((x - cx) / 330) ** 4 + np.abs((y - 775) / 300) ** 4 <= 1
    knit = 16 * np.sin(x * 1.9) * np.sin(y * 1.3) ** 2 + 7 * smooth_noise(rng, (HEIGHT, WIDTH), 1.0)
    folds = 0.85 + 0.14 * smooth_noise(rng, (HEIGHT, WIDTH), 22, 9) - 0.22 * np.abs(x - cx) / 330
    jumper = layer(torso, (52, 98, 128), knit, np.clip(folds, 0.5, 1.1))
    neck = (np.abs(x - cx) <= 56) & (y >= 360) & (y <= 520)
    neck_shade = 0.72 - 0.12 * np.clip((y - 380) / 120, 0, 1) + 0.08 * (x - cx) / 52
    skin = layer(neck, (206, 160, 132), 2.5 * smooth_noise(rng, (HEIGHT, WIDTH), 1.5), neck_shade)
    collar = (np.abs((x - cx) / 80) ** 2 + np.abs((y - 495) / 30) ** 2 <= 1) & torso
    skin[collar, 3] = 0
    return over(jumper, skin)


HEAD_BOX = (500, 120, 780, 420)  # left, top, right, bottom of the head's own layer in the frame
PIVOT = (640, 400)  # where the head turns on the neck


def head_layer(rng):
    """Face and hair on a layer the size of HEAD_BOX: an ellipsoid lit from the upper left, fine skin grain, and hair
    whose strands run downwards."""
    left, top, right, bottom = HEAD_BOX
    h, w = bottom - top, right - left
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    cx, cy, rx, ry = w / 2, 175, 100, 128
    u, v = (x - cx) / rx, (y - cy) / ry
    inside = u * u + v * v <= 1
    nz = np.sqrt(np.clip(1 - u * u - v * v, 0, 1))
    light = np.array([-0.45, -0.5, 0.74])
    shade = 0.42 + 0.66 * np.clip(u * light[0] + v * light[1] + nz * light[2], 0, 1)
    face = layer(inside, (210, 164, 136), 2.5 * smooth_noise(rng, (h, w), 1.2), shade)
    strands = smooth_noise(rng, (h, w), 9, 0.8)
    hu, hv = (x - cx) / 108, (y - 150) / 122
    hairline = 104 + 14 * np.cos((x - cx) / 40)
    hair_mask = (hu * hu + hv * hv <= 1) & ((y < hairline) | (np.abs(x - cx) > 92) & (y < 210))
    hair = layer(hair_mask, (58, 40, 30), 22 * strands, 0.8 + 0.3 * nz)
    return over(face, hair), inside


def features(open_eyes, mouth_open):
    """Eyebrows, eyes, nose and mouth on a transparent layer the size of HEAD_BOX (drawn at 4x and reduced, for
    smooth edges)."""
    left, top, right, bottom = HEAD_BOX
    s = 4
    img = Image.new("RGBA", ((right - left) * s, (bottom - top) * s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    cx = (right - left) / 2 * s

    def box(x0, y0, x1, y1):
        return [x0 * s + cx, y0 * s, x1 * s + cx, y1 * s]

    for side in (-1, 1):
        ex = side * 38
        d.line(box(ex - 22, 140, ex + 22, 136), fill=(62, 44, 34, 255), width=6 * s)
        if open_eyes:
            d.ellipse(box(ex - 17, 158, ex + 17, 172), fill=(236, 230, 226, 255))
            d.ellipse(box(ex - 7, 158, ex + 7, 172), fill=(70, 52, 38, 255))
            d.ellipse(box(ex - 3, 162, ex + 3, 168), fill=(12, 10, 10, 255))
        else:
            d.line(box(ex - 17, 166, ex + 17, 166), fill=(120, 80, 64, 255), width=3 * s)
    d.polygon([(cx, 170 * s), (cx - 13 * s, 214 * s), (cx + 10 * s, 216 * s)], fill=(168, 118, 98, 150))
    gap = 4 + 12 * mouth_open
    d.ellipse(box(-30, 246 - gap / 2, 30, 246 + gap / 2), fill=(150, 70, 70, 255))
    if mouth_open > 0.2:
        d.ellipse(box(-22, 247 - gap / 3, 22, 247 + gap / 3), fill=(60, 24, 28, 255))
    return np.asarray(img.resize((right - left, bottom - top), Image.LANCZOS), np.float32)


def shift(values, dy, dx):
    """The array moved by whole pixels; what comes in at the edges is empty (zero)."""
    moved = np.zeros_like(values)
    h, w = values.shape[:2]
    moved[max(dy, 0) : h + min(dy, 0), max(dx, 0) : w + min(dx, 0)] = values[
        max(-dy, 0) : h + min(-dy, 0), max(-dx, 0) : w + min(-dx, 0)
    ]
    return moved


def place(canvas, rgba, dx, dy):
    """Composites a full-frame RGBA layer onto the RGB canvas, moved by whole pixels. The body's layer reaches the
    bottom edge: a move upwards would leave a gap there, so that row range is filled from its last row."""
    moved = shift(rgba, dy, dx)
    if dy < 0:
        moved[dy:] = moved[dy - 1]
    a = moved[..., 3:] / 255
    return moved[..., :3] * a + canvas * (1 - a)


def frame(i, scene):
    """Frame `i` of the clip: the scene's layers placed for that moment, then exposure and sensor noise."""
    bg, body, head, face_mask = scene
    phase = i / FRAMES
    # Swaying from side to side, and breathing.
    sway = periodic(phase, [(16, 1, 0.0), (5, 3, 1.1)])
    breath = periodic(phase, [(3, 4, 0.4)])
    canvas = place(bg, body, int(round(sway)), int(round(breath)))
    # The head follows the body, tilts, nods, and turns a little (the features slide across the face).
    tilt = periodic(phase, [(4.0, 2, 0.5), (1.5, 5, 2.0)])
    nod = periodic(phase, [(7, 3, 0.0), (3, 7, 1.0)])
    turn = periodic(phase, [(9, 2, 1.7), (3, 5, 0.2)])
    blink = any(abs(i - b) <= 1 for b in (40, 131, 205))
    talking = 0.5 + 0.5 * np.sin(2 * np.pi * 3 * phase)
    mouth = max(0.0, np.sin(2 * np.pi * 43 * phase)) * talking
    face = features(not blink, mouth)
    face = shift(face, int(round(nod * 0.4)), int(round(turn)))
    face[..., 3] *= face_mask
    head_rgba = over(head, face)
    left, top, right, bottom = HEAD_BOX
    image = Image.fromarray(np.clip(head_rgba, 0, 255).astype(np.uint8), mode="RGBA")
    pivot = (PIVOT[0] - left, PIVOT[1] - top)
    image = image.rotate(tilt, resample=Image.BICUBIC, center=pivot)
    full = np.zeros((HEIGHT, WIDTH, 4), np.float32)
    full[top:bottom, left:right] = np.asarray(image, np.float32)
    canvas = place(canvas, full, int(round(sway * 1.15 + turn * 0.3)), int(round(breath + nod)))
    # Automatic exposure drifting slowly around its mark.
    gain = 1 + periodic(phase, [(0.08, 1, 0.3), (0.035, 3, 2.2)])
    canvas = canvas * gain
    # Sensor noise: a few levels, more in the dark (where a camera amplifies most), partly in colour.
    rng = np.random.default_rng([SEED, i])
    luma = canvas @ np.array([0.299, 0.587, 0.114], np.float32)
    sigma = 1.3 + 3.2 * (1 - np.clip(luma, 0, 255) / 255) ** 1.5
    grain = rng.standard_normal((HEIGHT, WIDTH), np.float32)[..., None]
    colour = rng.standard_normal((HEIGHT, WIDTH, 3), np.float32) * 0.45
    canvas = canvas + (grain + colour) * sigma[..., None]
    return Image.fromarray(np.clip(canvas + 0.5, 0, 255).astype(np.uint8), mode="RGB")


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: webcam-clip.py BACKGROUND_IMAGE OUT_DIR\n")
        return 2
    source, out = sys.argv[1], sys.argv[2]
    rng = np.random.default_rng(SEED)
    bg = background(source)
    body = body_layer(rng)
    head, face_mask = head_layer(rng)
    scene = (bg, body, head, face_mask.astype(np.float32))
    os.makedirs(out, exist_ok=True)
    for i in range(FRAMES):
        frame(i, scene).save(os.path.join(out, f"frame-{i:04d}.jpg"), quality=QUALITY, subsampling=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
