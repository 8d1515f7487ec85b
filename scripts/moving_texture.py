#!/usr/bin/env python3
"""Writes raw 1920x1080 BGR frames of a camera-like scene that moves a few
pixels per frame: blocks of texture under broad shading, seen through a window
that sweeps back and forth, so that the content moves 3 pixels a frame right
then left (300 pixels each way) and 2 down then up (80 pixels each way),
within 300 and 80 pixels of where it was at any moment. The motion repeats
every 400 frames, so a looped video of 400 frames moves on without a jump.

    python3 scripts/moving_texture.py FRAMES | gst-launch-1.0 fdsrc ! rawvideoparse ...

A measuring aid for scripts/e2e.sh (standard library only)."""
import random
import sys

W, H = 1920, 1080
SWEEP_X, SWEEP_Y = 300, 80  # how far the window travels
STEP_X, STEP_Y = 3, 2        # pixels per frame
BLOCK = 24


def world():
    rng = random.Random(77)
    ww, wh = W + SWEEP_X, H + SWEEP_Y
    rows = []
    for by in range(0, wh, BLOCK):
        pixels = []
        for bx in range(0, ww, BLOCK):
            shade = (bx + by) // 24
            grey = rng.randrange(96) + shade
            pixel = bytes(min(255, grey + rng.randrange(24)) for _ in range(3))
            pixels.append(pixel * BLOCK)
        row = b"".join(pixels)[: 3 * ww]
        rows.extend([row] * min(BLOCK, wh - by))
    return rows


def sweep(n, span, step):
    """Back and forth over [0, span] in steps of step."""
    period = 2 * (span // step)
    k = n % period
    return step * (k if k <= period // 2 else period - k)


def main():
    frames = int(sys.argv[1])
    rows = world()
    out = sys.stdout.buffer
    for n in range(frames):
        # The window starts at the far end, so the content first moves right
        # and down, the way an overlay at the top-left corner can follow.
        x, y = SWEEP_X - sweep(n, SWEEP_X, STEP_X), SWEEP_Y - sweep(n, SWEEP_Y, STEP_Y)
        out.write(b"".join(r[3 * x: 3 * (x + W)] for r in rows[y: y + H]))


if __name__ == "__main__":
    main()
