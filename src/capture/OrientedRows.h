// The camera picture mirrored (left and right swapped) and/or flipped (top and
// bottom swapped) while the hand-off copies a frame into the camera image, so
// that everything after it (view, template, snapshot) sees one picture.
#pragma once

#include <cstddef>
#include <cstdint>

enum FrameOrientation : uint32_t {
    FrameAsDelivered = 0,
    FrameMirrored = 1,  // left and right swapped
    FrameFlipped = 2,   // top and bottom swapped
};

// Copies a frame of 3-byte (or, with srcBytes 4, 4-byte blue, green, red,
// unused) pixels, `stride` bytes between its rows and
// `length` bytes in all, into `rows` rows of `rowBytes` bytes spaced `pitch`
// apart at dest, never writing at or past dest + limit and never reading
// past src + length, turned as `orientation` says. A short frame fills only
// the rows (and, mirrored, the right-hand pixels) that its bytes reach. The
// destination always gets 3-byte pixels.
void CopyOrientedRows(uint8_t* dest, size_t limit, size_t pitch, size_t rows, size_t rowBytes, const uint8_t* src,
                      size_t length, size_t stride, uint32_t orientation, int srcBytes = 3);
