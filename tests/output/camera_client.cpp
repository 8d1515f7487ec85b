// A program of its own that reads a camera as a video-call program does: a
// pipewiresrc stream linked by the session manager to the node "Mirasoku".
//   camera_client FILE COUNT CAPS
// Writes COUNT frames, in the format CAPS asks for, one after the other
// into FILE; exits 0 once they are there, 1 when the stream fails or stays
// silent for a generous minute.
#include <gst/gst.h>

#include <cstdio>
#include <string>

#include "capture/CameraCommand.h"
#include "capture/GstCapture.h"

int main(int argc, char** argv) {
    if (argc != 4 || !EnsureGstInit()) return 2;
    // pipewiresrc leaves media.type out of its stream, and then the session
    // manager finds no camera to link it to; programs reading cameras say it.
    const std::string description = std::string("pipewiresrc target-object=Mirasoku ") +
                                    "stream-properties=props,media.type=Video num-buffers=" + argv[2] + " ! " +
                                    argv[3] + " ! filesink location=\"" + argv[1] + "\"";
    GError* error = nullptr;
    GstElementPtr pipeline = OwnElement(gst_parse_launch(description.c_str(), &error));
    if (error != nullptr) {
        std::fprintf(stderr, "camera_client: %s\n", error->message);
        g_clear_error(&error);
        return 1;
    }
    GstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstMessagePtr message(gst_bus_timed_pop_filtered(bus.get(), 60 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    const bool ended = message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
    if (!ended) std::fprintf(stderr, "camera_client: %s\n", message ? "the stream failed" : "no frames for a minute");
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return ended ? 0 : 1;
}
