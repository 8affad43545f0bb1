// The plug-in file libgstrawconv.so: GStreamer finds its description by the file's name.
#include "gstreamer/element.h"

#define PACKAGE "rawconv"

namespace {

gboolean PluginInit(GstPlugin* plugin) { return rawconv::gst::RegisterElement(plugin); }

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, rawconv,
                  "Converts raw audio's sample rate, sample format and channel layout in one element",
                  PluginInit, RAWCONV_VERSION, "Proprietary", PACKAGE, "unknown")
