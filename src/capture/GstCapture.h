// The GStreamer side of the capture: small owners for GStreamer objects and
// the pipeline's build and release steps.
#pragma once

#include <gst/gst.h>

#include <memory>

#include "common/Dialogs.h"
#include "stage/OverlayStage.h"

struct CameraSettings;

// Releases one reference by the unref function of the pointer's type:
// GstObject's for elements, pads and buses, the mini objects' own for caps,
// samples and messages. Null is left alone.
struct GstUnref {
    void operator()(GstCaps* p) const {
        if (p != nullptr) gst_caps_unref(p);
    }
    void operator()(GstSample* p) const {
        if (p != nullptr) gst_sample_unref(p);
    }
    void operator()(GstMessage* p) const {
        if (p != nullptr) gst_message_unref(p);
    }
    template <typename T>
    void operator()(T* p) const {
        if (p != nullptr) gst_object_unref(p);
    }
};
template <typename T>
using GstPtr = std::unique_ptr<T, GstUnref>;
using GstElementPtr = GstPtr<GstElement>;
using GstCapsPtr = GstPtr<GstCaps>;
using GstSamplePtr = GstPtr<GstSample>;
using GstMessagePtr = GstPtr<GstMessage>;

// Takes over a reference to element, sinking a floating one; null stays null.
inline GstElementPtr OwnElement(GstElement* element) {
    if (element != nullptr) gst_object_ref_sink(element);
    return GstElementPtr(element);
}
inline GstElementPtr MakeElement(const char* factory, const char* name = nullptr) {
    return OwnElement(gst_element_factory_make(factory, name));
}
// Hands an owned element on as a new floating reference.
inline GstElement* FloatingElement(GstElementPtr element) {
    GstElement* e = element.release();
    if (e != nullptr) g_object_force_floating(G_OBJECT(e));
    return e;
}

// Initialises GStreamer once for the process; false when it cannot start.
bool EnsureGstInit(Log* log = nullptr);

// Releases any previous pipeline, then builds a new one that is ready to run
// from the source and format `settings` name (noting there what the source
// offers): source, caps filter, decoder, videoconvert, appsink handing frames to
// m_grabCB; m_grabInfo describes the frames it will deliver, or stays empty
// when the format is to be learnt from a preroll (a video file).
// The stage holds it in m_pGraph. On failure shows its error boxes and returns
// false; what was built so far stays in stage.m_pGraph until the next ReleaseGraph.
bool BuildGraph(OverlayStage& stage, CameraSettings& settings, IDialogs& dialogs);

// Stops the pipeline (returning only when no frame is being handed off and none
// will follow), then releases it and disconnects its format. Harmless with no pipeline.
void ReleaseGraph(OverlayStage& stage);

// A source bin: element (a floating reference, taken over) followed by a caps
// filter offering only caps, behind one ghost "src" pad. Returns a new
// floating reference, or null (element released) when one cannot be made.
GstElement* MakeFilteredSource(const char* name, GstElement* element, const GstCaps* caps);
