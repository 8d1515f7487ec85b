// The GStreamer side of the capture: small owners for GStreamer objects.
#pragma once

#include <gst/gst.h>

#include <memory>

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
