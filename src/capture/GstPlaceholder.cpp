// The GStreamer layer's first translation unit.
