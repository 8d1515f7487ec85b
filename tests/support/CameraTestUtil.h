// Cameras of the tests' own for the camera command.
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "capture/SourceChoice.h"

// The camera command opens the element `make` returns (a new floating
// reference, or null for "no source") in place of a device.
inline SourceChoice ElementSource(SourceElementFactory make) {
    SourceChoice choice;
    choice.kind = SourceChoice::Element;
    choice.make = std::move(make);
    return choice;
}

// Runs a GStreamer launch line that writes a file, to its end.
inline void RunToEnd(const std::string& launch) {
    GError* err = nullptr;
    GstElement* writer = gst_parse_launch(launch.c_str(), &err);
    ASSERT_NE(writer, nullptr) << (err ? err->message : "");
    gst_element_set_state(writer, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(writer);
    GstMessage* end = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
    gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(writer, GST_STATE_NULL);
    gst_object_unref(writer);
}
