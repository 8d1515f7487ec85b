#!/usr/bin/env python3
"""A pencil drawing on paper under a camera, for the follow method of tracking.

    python3 scripts/moving_paper.py FRAMES | gst-launch-1.0 fdsrc ! rawvideoparse ...
    python3 scripts/moving_paper.py rings PICTURE.png
    python3 scripts/moving_paper.py check SCREEN.xwd...

FRAMES: writes raw 1920x1080 BGR frames. Thin grey strokes (60 to 90 levels
darker than the paper, which is 200) and six small inked crosses on the paper,
under light that falls off to four fifths toward the bottom-right corner (it
stays with the camera, the paper moves under it), with fresh sensor noise in
every frame (standard deviation 5, the same on the three channels, as a
camera's processing leaves it). The paper slides along a
figure of eight, 180 pixels either way across and 40 up or down, at 1 to 6
pixels a frame, and turns 3 degrees either way; all of it repeats every 300
frames, so a looped video of 300 frames has no jump.

rings: writes the 800x600 overlay picture: six red rings on black (keyed out).

check: finds, in screenshots of a run with that picture over the paper, the
crosses (by their darkness) and the rings (by their redness), fits the paper's
place and the overlay's place in each screenshot, and reports how far the
overlay's place on the paper moves between them: for each screenshot the
largest distance of a ring from where the overlay's median place on the paper
puts it. Tracking that keeps the overlay on the drawing keeps this to a pixel
or two; without tracking it is the paper's own travel. The paper's place also
tells which frame each screenshot shows, and the check then says how many
frames earlier (in half frames, up to 8) the paper was where the overlay is,
and how close that fits: an overlay placed by the pose found in a frame
already shown trails moving paper by that lag.

A measuring aid for scripts/e2e.sh (standard library only)."""
import math
import random
import statistics
import struct
import sys
import zlib

W, H = 1920, 1080
PERIOD = 300              # frames before the motion repeats
SWAY_X, SWAY_Y = 180, 40  # pixels either way
TURN = math.radians(3.0)  # either way
PAPER = 200
PW, PH = 2560, 1440       # the sheet; its centre is under the frame's centre at rest
NOISE_SD = 5.0
NOISE_MAX = 20            # noise is clipped to +-NOISE_MAX
# Inked crosses: centres relative to the sheet's centre, arms of 12 pixels.
CROSSES = [(-450, -300), (-90, -340), (320, -260), (-380, 240), (60, 300), (360, 180)]
CROSS_ARM, CROSS_LEVEL = 12, 30
# Rings of the overlay picture: centres in the picture, radius, half width.
PICTURE_W, PICTURE_H = 800, 600
RINGS = [(110, 100), (430, 70), (700, 150), (130, 470), (460, 520), (690, 430)]
RING_R, RING_HALF = 22, 2


def pose(n):
    """Where the paper is in frame n: shift (x, y) and turn (radians, clockwise
    on the screen). The phase is warped so that the pace swings between about
    1 and 6 pixels a frame."""
    t = 2 * math.pi * (n % PERIOD) / PERIOD
    p = t + 0.2 * math.sin(2 * t)
    return SWAY_X * math.sin(p), SWAY_Y * math.sin(2 * p), TURN * math.sin(t)


def rnd(v):
    return math.floor(v + 0.5)


def sheet():
    """The drawing, one grey byte a pixel, as a list of rows."""
    rng = random.Random(1234)
    img = bytearray([PAPER]) * (PW * PH)

    def dab(x, y, r, level):
        x, y = rnd(x), rnd(y)
        ri = int(math.ceil(r))
        for dy in range(-ri, ri + 1):
            yy = y + dy
            if not 0 <= yy < PH:
                continue
            half = int(math.sqrt(max(0.0, r * r - dy * dy)) + 0.5)
            x0, x1 = max(0, x - half), min(PW, x + half + 1)
            if x0 < x1:
                img[yy * PW + x0: yy * PW + x1] = bytes([level]) * (x1 - x0)

    def stroke(points, r, level):
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            steps = max(1, int(math.hypot(x1 - x0, y1 - y0) / 0.7))
            for k in range(steps):
                dab(x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps, r, level)

    def level():
        return PAPER - rng.randint(60, 90)

    # Wandering lines: a heading that bends smoothly.
    for _ in range(110):
        x, y = rng.uniform(0, PW), rng.uniform(0, PH)
        heading, bend = rng.uniform(0, 2 * math.pi), rng.uniform(-0.03, 0.03)
        pts = [(x, y)]
        for _ in range(rng.randint(40, 160)):
            bend = max(-0.06, min(0.06, bend + rng.uniform(-0.008, 0.008)))
            heading += bend
            x, y = x + 4 * math.cos(heading), y + 4 * math.sin(heading)
            pts.append((x, y))
        stroke(pts, rng.choice((1.0, 1.0, 1.5)), level())
    # Loose circles and ellipses.
    for _ in range(40):
        cx, cy = rng.uniform(0, PW), rng.uniform(0, PH)
        rx, ry, tilt = rng.uniform(20, 140), rng.uniform(20, 140), rng.uniform(0, math.pi)
        k = max(12, int((rx + ry) / 3))
        pts = []
        for i in range(k + 1):
            a = 2 * math.pi * i / k
            ex, ey = rx * math.cos(a), ry * math.sin(a)
            pts.append((cx + ex * math.cos(tilt) - ey * math.sin(tilt), cy + ex * math.sin(tilt) + ey * math.cos(tilt)))
        stroke(pts, 1.0, level())
    # Hatching: patches of short parallel strokes.
    for _ in range(30):
        cx, cy = rng.uniform(0, PW), rng.uniform(0, PH)
        a, length, lv = rng.uniform(0, math.pi), rng.uniform(20, 60), level()
        dx, dy = math.cos(a), math.sin(a)
        for i in range(rng.randint(5, 12)):
            ox, oy = cx - dy * 7 * i, cy + dx * 7 * i
            stroke([(ox - dx * length / 2, oy - dy * length / 2), (ox + dx * length / 2, oy + dy * length / 2)], 1.0, lv)
    # The crosses, inked over the drawing.
    for cx, cy in CROSSES:
        x, y = PW // 2 + cx, PH // 2 + cy
        stroke([(x - CROSS_ARM, y), (x + CROSS_ARM, y)], 1.0, CROSS_LEVEL)
        stroke([(x, y - CROSS_ARM), (x, y + CROSS_ARM)], 1.0, CROSS_LEVEL)
    return [bytes(img[y * PW: (y + 1) * PW]) for y in range(PH)]


def view(rows, tx, ty, angle):
    """The frame's grey rows: frame pixel (X, Y) shows sheet point
    R(-angle) (X - W/2 - tx, Y - H/2 - ty) + sheet centre, nearest pixel.
    The turn is three shears (x, y, x), each a shift of whole rows or of
    strips of columns, so every pass is slicing."""
    a, b = math.tan(angle / 2), -math.sin(angle)  # R(-angle) = Sx(a) Sy(b) Sx(a)
    tx, ty = rnd(tx), rnd(ty)
    u0, v0 = -W // 2 - tx, -H // 2 - ty  # frame (0, 0) in centred coordinates
    # Last pass reads the middle image at u + round(a v) on row v.
    s3 = [rnd(a * v) for v in range(v0, v0 + H)]
    a0, a1 = u0 + min(s3), u0 + W + max(s3)  # middle image's columns
    # Middle pass reads the first image at row v + round(b u) for column u:
    # strips of columns with the same shift.
    strips, c = [], 0
    while c < a1 - a0:
        s = rnd(b * (a0 + c))
        e = c + 1
        while e < a1 - a0 and rnd(b * (a0 + e)) == s:
            e += 1
        strips.append((c, e, s))
        c = e
    lo, hi = min(s for _, _, s in strips), max(s for _, _, s in strips)
    b0 = v0 + lo
    cx, cy = PW // 2, PH // 2
    first = []
    for v in range(b0, v0 + H + hi):
        src = cx + a0 + rnd(a * v)
        first.append(rows[cy + v][src: src + (a1 - a0)])
    out = []
    for y in range(H):
        v = v0 + y
        mid = b"".join(first[v + s - b0][c0:c1] for c0, c1, s in strips) if len(strips) > 1 \
            else first[v + strips[0][2] - b0]
        start = u0 + s3[y] - a0
        out.append(mid[start: start + W])
    return out


def light_segments():
    """Per frame row, (x0, x1, table) runs of one light level: the light falls
    off as 1 - 0.1 ((x/W)^2 + (y/H)^2), four fifths at the far corner. The
    tables also take NOISE_MAX off, for the noise that is added after."""
    steps = 160
    tables = []
    for k in range(33):
        gain = 1 - k / steps
        tables.append(bytes(max(0, min(255 - 2 * NOISE_MAX, rnd(v * gain) - NOISE_MAX)) for v in range(256)))
    rows = []
    for y in range(H):
        segs, x0, k0 = [], 0, None
        for x in range(W + 1):
            k = None if x == W else rnd(0.1 * ((x / W) ** 2 + (y / H) ** 2) * steps)
            if k != k0:
                if k0 is not None:
                    segs.append((x0, x, tables[k0]))
                x0, k0 = x, k
        rows.append(segs)
    return rows


def noise_table():
    """Uniform bytes to noise around NOISE_MAX, normally distributed."""
    nd = statistics.NormalDist(NOISE_MAX, NOISE_SD)
    return bytes(max(0, min(2 * NOISE_MAX, rnd(nd.inv_cdf((u + 0.5) / 256)))) for u in range(256))


def frames(count):
    rows, segments, table = sheet(), light_segments(), noise_table()
    rng = random.Random(99)
    out = sys.stdout.buffer
    size = W * H * 3
    for n in range(count):
        tx, ty, angle = pose(n)
        grey = b"".join(b"".join(r[x0:x1].translate(t) for x0, x1, t in segs)
                        for r, segs in zip(view(rows, tx, ty, angle), segments))
        # No byte exceeds 255 - 2 NOISE_MAX and no noise byte 2 NOISE_MAX, so
        # one long addition adds each pair of bytes without carries.
        noise = rng.randbytes(W * H).translate(table)
        grey = (int.from_bytes(grey, "big") + int.from_bytes(noise, "big")).to_bytes(W * H, "big")
        bgr = bytearray(size)
        bgr[0::3] = grey
        bgr[1::3] = grey
        bgr[2::3] = grey
        out.write(bgr)


def write_png(path, w, h, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + rgb[y * w * 3: (y + 1) * w * 3] for y in range(h))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def rings(path):
    rgb = bytearray(PICTURE_W * PICTURE_H * 3)
    for cx, cy in RINGS:
        for y in range(cy - RING_R - RING_HALF, cy + RING_R + RING_HALF + 1):
            for x in range(cx - RING_R - RING_HALF, cx + RING_R + RING_HALF + 1):
                if abs(math.hypot(x - cx, y - cy) - RING_R) <= RING_HALF:
                    rgb[(y * PICTURE_W + x) * 3] = 255
    write_png(path, PICTURE_W, PICTURE_H, bytes(rgb))


# --- check ---------------------------------------------------------------

def read_xwd(path):
    """A 24- or 32-bit TrueColor xwd dump: (width, height, red, green), the
    red and green channels one byte a pixel, row after row."""
    with open(path, "rb") as f:
        data = f.read()
    hdr = struct.unpack(">25I", data[:100])
    header_size, w, h, byte_order, bpp, stride, ncolors = hdr[0], hdr[4], hdr[5], hdr[7], hdr[11], hdr[12], hdr[19]
    masks = hdr[14:17]
    if bpp not in (24, 32):
        raise SystemExit(f"{path}: {bpp} bits a pixel, expected 24 or 32")
    pix = data[header_size + 12 * ncolors:]
    step = bpp // 8

    def channel(mask):
        shift = (mask & -mask).bit_length() - 1
        k = shift // 8 if byte_order == 0 else step - 1 - shift // 8  # 0: least significant byte first
        return b"".join(pix[y * stride + k: y * stride + w * step: step] for y in range(h))
    return w, h, channel(masks[0]), channel(masks[1])


def clusters(mask, w, min_size, max_size):
    """Centroids of the 8-connected groups of 1 bytes in a 0/1 mask whose
    size lies in [min_size, max_size]."""
    on = set()
    i = mask.find(1)
    while i >= 0:
        on.add(i)
        i = mask.find(1, i + 1)
    found = []
    while on:
        todo = [on.pop()]
        members = []
        while todo:
            p = todo.pop()
            members.append(p)
            y, x = divmod(p, w)
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    q = p + dy * w + dx
                    if q in on and abs((q % w) - x) <= 1:
                        on.remove(q)
                        todo.append(q)
        if min_size <= len(members) <= max_size:
            found.append((sum(p % w for p in members) / len(members), sum(p // w for p in members) / len(members)))
    return found


def fit(pairs):
    """Least-squares similarity (a, b, tx, ty), x' = a x - b y + tx,
    y' = b x + a y + ty, from (model, found) point pairs."""
    n = len(pairs)
    mx = sum(m[0] for m, _ in pairs) / n
    my = sum(m[1] for m, _ in pairs) / n
    fx = sum(f[0] for _, f in pairs) / n
    fy = sum(f[1] for _, f in pairs) / n
    sxx = sum((m[0] - mx) ** 2 + (m[1] - my) ** 2 for m, _ in pairs)
    a = sum((m[0] - mx) * (f[0] - fx) + (m[1] - my) * (f[1] - fy) for m, f in pairs) / sxx
    b = sum((m[0] - mx) * (f[1] - fy) - (m[1] - my) * (f[0] - fx) for m, f in pairs) / sxx
    return a, b, fx - (a * mx - b * my), fy - (b * mx + a * my)


def apply(s, p):
    a, b, tx, ty = s
    return a * p[0] - b * p[1] + tx, b * p[0] + a * p[1] + ty


def inverse(s):
    a, b, tx, ty = s
    d = a * a + b * b
    ia, ib = a / d, -b / d
    return ia, ib, -(ia * tx - ib * ty), -(ib * tx + ia * ty)


def compose(s, r):
    """s after r."""
    a, b, _, _ = s
    c, d, _, _ = r
    tx, ty = apply(s, (r[2], r[3]))
    return a * c - b * d, a * d + b * c, tx, ty


def locate(model, found):
    """The similarity taking the model points onto the found ones, matched
    first by the best shift (a turn of a few degrees keeps the pattern within
    60 pixels of it) and then by the fit; None with fewer than 3 matched."""
    best = []
    for f in found:
        for m in model:
            dx, dy = f[0] - m[0], f[1] - m[1]
            pairs = []
            for mm in model:
                near = min(found, key=lambda g: math.hypot(g[0] - mm[0] - dx, g[1] - mm[1] - dy))
                if math.hypot(near[0] - mm[0] - dx, near[1] - mm[1] - dy) < 60:
                    pairs.append((mm, near))
            if len(pairs) > len(best):
                best = pairs
    if len(best) < 3:
        return None
    s = fit(best)
    pairs = []
    for m in model:
        p = apply(s, m)
        near = min(found, key=lambda g: math.hypot(g[0] - p[0], g[1] - p[1]))
        if math.hypot(near[0] - p[0], near[1] - p[1]) < 6:
            pairs.append((m, near))
    return fit(pairs) if len(pairs) >= 3 else None


def check(paths):
    dark = bytes(1 if v < 55 else 0 for v in range(256))
    poses = []
    for path in paths:
        w, h, red, green = read_xwd(path)
        # Crosses: dark in green (a red ring over them halves nothing that matters).
        crosses = clusters(green.translate(dark), w, 50, 400)
        # Rings: red exceeds green by 25 or more. Per pixel, 256 + red - (green + 25)
        # in 16-bit lanes of one long subtraction: the high byte is 1 where it holds.
        n = len(red)
        lanes_r, lanes_g = bytearray(2 * n), bytearray(2 * n)
        lanes_r[0::2] = b"\1" * n
        lanes_r[1::2] = red
        lanes_g[1::2] = green.translate(bytes(min(255, v + 25) for v in range(256)))
        diff = (int.from_bytes(lanes_r, "big") - int.from_bytes(lanes_g, "big")).to_bytes(2 * n, "big")
        ring_spots = clusters(diff[0::2], w, 250, 2000)
        paper = locate([(x + 0.0, y + 0.0) for x, y in CROSSES], crosses)
        overlay = locate([(x + 0.0, y + 0.0) for x, y in RINGS], ring_spots)
        if paper is None or overlay is None:
            print(f"  {path}: {'crosses' if paper is None else 'rings'} not found "
                  f"({len(crosses)} crosses, {len(ring_spots)} rings seen)")
            continue
        poses.append((path, paper, compose(inverse(paper), overlay), overlay))
    if len(poses) < 2:
        print("overlay on the drawing: too few screenshots to compare")
        return 1
    # The overlay's median place on the paper over the screenshots.
    ref = tuple(statistics.median(p[2][k] for p in poses) for k in range(4))
    worst = 0.0
    errors = []
    for path, paper, _, overlay in poses:
        should = compose(paper, ref)
        e = max(math.hypot(*(u - v for u, v in zip(apply(should, m), apply(overlay, m)))) for m in RINGS)
        errors.append(e)
        worst = max(worst, e)
    # Which frame each screenshot shows, from the paper's place, and how many
    # frames earlier the paper was where the overlay is. The overlay is placed
    # by the pose found in a frame already shown, so on moving paper it
    # trails by a frame or two, more or less from one screenshot to the next;
    # given each screenshot a lag of its own (quarter frames, up to 8), what
    # is left is the registration's own error (across the motion; along it a
    # lag takes up any error).
    def scene(n):
        tx, ty, angle = pose(n)
        return math.cos(angle), math.sin(angle), W // 2 + rnd(tx), H // 2 + rnd(ty)

    def frame_of(paper):  # (how far the crosses lie from that frame's, frame)
        return min((max(math.hypot(*(u - v for u, v in zip(apply(scene(n), c), apply(paper, c)))) for c in CROSSES), n)
                   for n in range(PERIOD))

    def off(place, n, overlay):  # farthest ring from where `place` on the paper of frame n puts it
        return max(math.hypot(*(u - v for u, v in zip(apply(compose(scene(n), place), m), apply(overlay, m))))
                   for m in RINGS)
    matches = [frame_of(p[1]) for p in poses]
    shown = [n for _, n in matches]
    lags = [2.0] * len(poses)
    for _ in range(5):  # the place on the paper for these lags, then the lags for that place
        places = [compose(inverse(scene(n - k)), p[3]) for n, k, p in zip(shown, lags, poses)]
        place = tuple(statistics.median(q[k] for q in places) for k in range(4))
        lags = [min((off(place, n - k / 4, p[3]), k / 4) for k in range(33))[1] for n, p in zip(shown, poses)]
    left = [off(place, n - k, p[3]) for n, k, p in zip(shown, lags, poses)]
    travel = max(math.hypot(*(u - v for u, v in zip(apply(p[1], (0, 0)), apply(q[1], (0, 0)))))
                 for p in poses for q in poses)
    verdict = "within 2 px" if worst <= 2.0 else "NOT within 2 px"
    print(f"overlay on the drawing: {worst:.1f} px at most, median {statistics.median(errors):.1f} ({verdict}); per screenshot "
          + " ".join(f"{e:.1f}" for e in errors) + f"; the paper moved up to {travel:.0f} px between them")
    if max(d for d, _ in matches) <= 3.0:
        print(f"  trailing the paper by {min(lags):g} to {max(lags):g} frames (per screenshot "
              + " ".join(f"{k:g}" for k in lags) + f"), it is off by {max(left):.1f} px at most")
    else:
        print("  the frames shown were not recognised (the crosses lie more than 3 px off every frame's)")
    return 0


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "rings":
        rings(sys.argv[2])
    elif len(sys.argv) >= 2 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2:]))
    else:
        frames(int(sys.argv[1]))


if __name__ == "__main__":
    main()
