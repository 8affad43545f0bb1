// The GStreamer element "rawconv": a GstBaseTransform that converts raw audio's rate, sample format
// and channel layout at once through the engine, its output aligned with its input.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS
#define GST_TYPE_RAWCONV (gst_rawconv_get_type())
GType gst_rawconv_get_type(void);
G_END_DECLS

namespace rawconv::gst {

// Registers the element "rawconv" with `plugin` (null: in this process only, as tests do).
gboolean RegisterElement(GstPlugin* plugin);

}  // namespace rawconv::gst
