/*
 * Presents the converter to GStreamer as a base-transform element; the sample work itself happens
 * in Stream. Properties are stored in Settings under the object lock, since an application may set
 * them from its own thread, and are copied out at negotiation. SetCaps must succeed before audio
 * is converted: it opens the stream and decides between conversion and passthrough. GenerateOutput
 * then feeds each buffer to the stream, while SinkEvent drains it at the end or resets it after a
 * flush. Frames released by a drain are pushed straight to the source pad, ahead of whatever the
 * base class sends next.
 */
#include "gstreamer/element.h"

#include <gst/audio/audio.h>
#include <gst/base/gstbasetransform.h>

#include <string>

#include "frontend/names.h"
#include "gstreamer/caps.h"
#include "gstreamer/stream.h"

using rawconv::gst::Settings;
using rawconv::gst::Stream;

// `parent` has to come first, because GObject treats a pointer to the instance as a pointer to its
// base. GObject allocates this memory without running C++ constructors, so the C++ state sits
// behind two owned pointers, created in gst_rawconv_init and deleted in Finalize.
struct GstRawconv {
  GstBaseTransform parent;
  Settings* settings;  // under the object lock
  Stream* stream;      // on the streaming thread
};
struct GstRawconvClass {
  GstBaseTransformClass parent_class;
};

// Defines gst_rawconv_get_type and gst_rawconv_parent_class, and expects gst_rawconv_class_init
// and gst_rawconv_init under exactly these names at global scope.
G_DEFINE_TYPE(GstRawconv, gst_rawconv, GST_TYPE_BASE_TRANSFORM)

GST_DEBUG_CATEGORY_STATIC(rawconv_debug);
#define GST_CAT_DEFAULT rawconv_debug

namespace {

// Numbering starts at 1 because GObject reserves property id 0.
enum Property { kPropQuality = 1, kPropMode, kPropDither, kPropNoiseShaping, kPropLevel };

GstRawconv* Self(gpointer p) { return reinterpret_cast<GstRawconv*>(p); }

// An enumeration type over a list of (name, value, what) entries; registered once, its table kept
// for the process's life as GLib requires.
template <typename At>
GType EnumType(const char* typeName, At at) {
  // Two passes over the list: the first counts entries until `at` answers false, the second fills
  // the table.
  const char *name, *what;
  uint32_t value, count = 0;
  while (at(count, &name, &value, &what)) ++count;
  GEnumValue* values = g_new0(GEnumValue, count + 1);  // ends with a zeroed entry
  for (uint32_t k = 0; k < count; ++k) {
    at(k, &name, &value, &what);
    // The entry's name becomes the nick, the word a user writes in a pipeline description. GLib
    // keeps these pointers and copies nothing, so the formatted string is not freed and `name`
    // must outlive the type.
    values[k] = GEnumValue{gint(value), g_strdup_printf("%s (%s)", what, name), name};
  }
  return g_enum_register_static(typeName, values);
}

GType QualityType() {
  // The function-local static registers the type on the first call only; class initialisation asks
  // for it twice, and GLib refuses a second registration of the same name.
  static const GType type = EnumType("GstRawconvQuality", rawconv::QualityAt);
  return type;
}
GType ModeType() {
  static const GType type = EnumType("GstRawconvMode", rawconv::ModeAt);
  return type;
}
GType ShapingType() {
  // Static for the same reason as the tables above: GLib goes on reading it after registration.
  // The last, zeroed row ends the list.
  static const GEnumValue kValues[] = {{0, "No noise shaping", "none"},
                                       {1, "The first noise-shaping filter", "1"},
                                       {2, "The second noise-shaping filter", "2"},
                                       {0, nullptr, nullptr}};
  static const GType type = g_enum_register_static("GstRawconvNoiseShaping", kValues);
  return type;
}

// Returns a copy so that negotiation works on one consistent set of values without holding the
// lock while it calls elsewhere.
Settings CurrentSettings(GstRawconv* self) {
  GST_OBJECT_LOCK(self);
  const Settings s = *self->settings;
  GST_OBJECT_UNLOCK(self);
  return s;
}

// The function borrows `trans` without a reference, so it must not be kept beyond the call it is
// made for; Stream only uses it while Open, Convert or Drain runs.
rawconv::gst::PushFn Pusher(GstBaseTransform* trans) {
  return [trans](GstBuffer* b) { return gst_pad_push(GST_BASE_TRANSFORM_SRC_PAD(trans), b); };
}

// Only stores the value. A conversion already open keeps the settings it was opened with until
// SetCaps runs again.
void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  GstRawconv* self = Self(object);
  GST_OBJECT_LOCK(self);
  Settings& s = *self->settings;
  switch (id) {
    case kPropQuality: s.quality = uint32_t(g_value_get_enum(value)); break;
    case kPropMode: s.mode = uint32_t(g_value_get_enum(value)); break;
    case kPropDither: s.dither = g_value_get_boolean(value); break;
    case kPropNoiseShaping: s.shaping = uint32_t(g_value_get_enum(value)); break;
    case kPropLevel: s.level = g_value_get_uint(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  GstRawconv* self = Self(object);
  GST_OBJECT_LOCK(self);
  const Settings& s = *self->settings;
  switch (id) {
    case kPropQuality: g_value_set_enum(value, gint(s.quality)); break;
    case kPropMode: g_value_set_enum(value, gint(s.mode)); break;
    case kPropDither: g_value_set_boolean(value, s.dither); break;
    case kPropNoiseShaping: g_value_set_enum(value, gint(s.shaping)); break;
    case kPropLevel: g_value_set_uint(value, s.level); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
  GstRawconv* self = Self(object);
  delete self->stream;
  delete self->settings;
  // The parent's finalize goes last, after the members have been read from the instance.
  G_OBJECT_CLASS(gst_rawconv_parent_class)->finalize(object);
}

// Frames still held are dropped here, not pushed; the next start negotiates again and SetCaps
// reopens the stream.
gboolean Stop(GstBaseTransform* trans) {
  Self(trans)->stream->Close();
  return TRUE;
}

GstCaps* TransformCaps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps, GstCaps* filter) {
  // `direction` names the pad that `caps` belongs to, so the answer is limited by the template of
  // the opposite pad.
  GstPad* other = direction == GST_PAD_SINK ? GST_BASE_TRANSFORM_SRC_PAD(trans) : GST_BASE_TRANSFORM_SINK_PAD(trans);
  GstCaps* templ = gst_pad_get_pad_template_caps(other);
  GstCaps* result = rawconv::gst::TransformCaps(caps, templ, filter);
  gst_caps_unref(templ);
  return result;
}

// Going from sink to source, a virtual surround mode asks for 2 channels and a pick for 1; 0
// leaves the count open.
GstCaps* FixateCaps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps, GstCaps* othercaps) {
  // The mode's channel count concerns the output only.
  const int channels = direction == GST_PAD_SINK ? CurrentSettings(Self(trans)).Channels() : 0;
  return rawconv::gst::FixateCaps(caps, othercaps, channels);
}

gboolean SetCaps(GstBaseTransform* trans, GstCaps* incaps, GstCaps* outcaps) {
  GstRawconv* self = Self(trans);
  rawconv::gst::SideFormat in, out;
  std::string error;
  const Settings settings = CurrentSettings(self);
  // The chain stops at the first failure, so `error` holds the reason of the step that refused.
  // Opening comes before the passthrough switch below, because it may still have to push out
  // frames of the previous formats.
  if (!rawconv::gst::DescribeCaps(incaps, &in, &error) || !rawconv::gst::DescribeCaps(outcaps, &out, &error) ||
      !self->stream->Open(in, out, settings, Pusher(trans), &error)) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("rawconv cannot convert this audio: %s.", error.c_str()),
                      ("from %" GST_PTR_FORMAT " to %" GST_PTR_FORMAT, incaps, outcaps));
    return FALSE;
  }
  // Equal caps alone are not enough: 16-bit stereo to the same format with dither on must still go
  // through the engine. The flag is set in both directions, as an earlier negotiation may have
  // left it on.
  const bool passthrough = gst_caps_is_equal(incaps, outcaps) && settings.Neutral();
  gst_base_transform_set_passthrough(trans, passthrough);
  GST_INFO_OBJECT(self, "%" GST_PTR_FORMAT " to %" GST_PTR_FORMAT "%s, latency %" GST_TIME_FORMAT, incaps, outcaps,
                  passthrough ? " (passthrough)" : "", GST_TIME_ARGS(self->stream->Latency()));
  return TRUE;
}

GstFlowReturn GenerateOutput(GstBaseTransform* trans, GstBuffer** outbuf) {
  *outbuf = nullptr;
  // The base class parks the input here. Taking the pointer and clearing it moves ownership to
  // this function. The base class calls again after each output buffer; that call finds null and
  // returns no output, which ends its loop.
  GstBuffer* in = trans->queued_buf;
  trans->queued_buf = nullptr;
  if (!in) return GST_FLOW_OK;
  // The input's reference is handed on as the output, and the stream is not involved.
  if (gst_base_transform_is_passthrough(trans)) {
    *outbuf = in;
    return GST_FLOW_OK;
  }
  std::string error;
  // If a discontinuity drains old frames, they are pushed during this call and so precede the
  // buffer returned in `outbuf`.
  const GstFlowReturn flow = Self(trans)->stream->Convert(in, outbuf, Pusher(trans), &error);
  // Convert does not take the input, so the reference from the queue is released here on success
  // and failure alike.
  gst_buffer_unref(in);
  if (flow == GST_FLOW_ERROR && !error.empty()) {  // (an error downstream says so itself)
    GST_ELEMENT_ERROR(trans, STREAM, FAILED, ("rawconv could not convert a buffer: %s.", error.c_str()), (nullptr));
  }
  return flow;
}

gboolean SinkEvent(GstBaseTransform* trans, GstEvent* event) {
  Stream* stream = Self(trans)->stream;
  std::string error;
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:  // every frame held comes out before the end
      // The event is forwarded below even when draining fails, so downstream still learns of the
      // end. In passthrough the stream has not been started and the drain does nothing.
      if (stream->Drain(Pusher(trans), &error) == GST_FLOW_ERROR && !error.empty()) {
        GST_ELEMENT_ERROR(trans, STREAM, FAILED, ("rawconv could not convert the end: %s.", error.c_str()), (nullptr));
      }
      break;
    case GST_EVENT_FLUSH_STOP:
      stream->Reset();
      break;
    default:
      break;
  }
  // Forwarding comes after the drain, since buffers pushed behind an end-of-stream event would be
  // refused. The parent takes the event.
  return GST_BASE_TRANSFORM_CLASS(gst_rawconv_parent_class)->sink_event(trans, event);
}

gboolean Query(GstBaseTransform* trans, GstPadDirection direction, GstQuery* query) {
  // Only a latency query arriving at the source pad during real conversion needs an answer of its
  // own; the rest goes to the base class.
  if (direction != GST_PAD_SRC || GST_QUERY_TYPE(query) != GST_QUERY_LATENCY ||
      gst_base_transform_is_passthrough(trans)) {
    return GST_BASE_TRANSFORM_CLASS(gst_rawconv_parent_class)->query(trans, direction, query);
  }
  // Upstream's latency, and the frames that the conversion holds back on top.
  if (!gst_pad_peer_query(GST_BASE_TRANSFORM_SINK_PAD(trans), query)) return FALSE;
  gboolean live;
  GstClockTime min, max;
  gst_query_parse_latency(query, &live, &min, &max);
  // With 20 ms minimum upstream and 5 ms held here, the minimum becomes 25 ms. An invalid maximum
  // means no limit and has to stay as it is, since adding to it would wrap around. The query may
  // come from another thread, which is why the stream's latency is atomic.
  const GstClockTime ours = Self(trans)->stream->Latency();
  gst_query_set_latency(query, live, min + ours, GST_CLOCK_TIME_IS_VALID(max) ? max + ours : max);
  return TRUE;
}

}  // namespace

static void gst_rawconv_class_init(GstRawconvClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  object->finalize = Finalize;
  // The ready-state flag tells applications to change properties before the element is paused, in
  // line with their being read at negotiation.
  const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
  // The advertised defaults come from a fresh Settings, the same source gst_rawconv_init uses, so
  // the two cannot drift apart.
  const Settings defaults;
  g_object_class_install_property(object, kPropQuality,
      g_param_spec_enum("quality", "Quality",
                        "Resampling filter: normal (the short one) or high (the long one)",
                        QualityType(), gint(defaults.quality), flags));
  g_object_class_install_property(object, kPropMode,
      g_param_spec_enum("mode", "Mixing mode",
                        "How channels are mixed between layouts (the names of rawconv --mode); the virtual "
                        "surround modes make stereo, the picks mono",
                        ModeType(), gint(defaults.mode), flags));
  g_object_class_install_property(object, kPropDither,
      g_param_spec_boolean("dither", "Dither", "Triangular dither of 8-, 16- and 20-bit output (one output step either way, as rawconv --dither)", defaults.dither, flags));
  g_object_class_install_property(object, kPropNoiseShaping,
      g_param_spec_enum("noise-shaping", "Noise shaping",
                        "Noise shaping of 8- and 16-bit output: none, or the first (1) or second (2) filter",
                        ShapingType(), gint(defaults.shaping), flags));
  g_object_class_install_property(object, kPropLevel,
      g_param_spec_uint("level", "Level preset",
                        "1 keeps unit gain and limits only where the mix needs it; 2 to 5 lower the input "
                        "gain to 0.8, 0.65, 0.6 or 0.55, any other value to 0.5, and always limit",
                        0, G_MAXUINT, defaults.level, flags));

  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(element, "Audio format converter", "Filter/Converter/Audio",
                                        "Converts raw audio's sample rate, sample format and channel layout at "
                                        "once, its output aligned with its input",
                                        "rawconv");
  GstCaps* caps = gst_caps_from_string(rawconv::gst::kCapsTemplate);
  gst_element_class_add_pad_template(element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
  gst_element_class_add_pad_template(element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_caps_unref(caps);

  // generate_output replaces the base class's one-buffer-in, one-buffer-out path, so no per-buffer
  // transform or unit size function is supplied.
  GstBaseTransformClass* transform = GST_BASE_TRANSFORM_CLASS(klass);
  transform->stop = Stop;
  transform->transform_caps = TransformCaps;
  transform->fixate_caps = FixateCaps;
  transform->set_caps = SetCaps;
  transform->generate_output = GenerateOutput;
  transform->sink_event = SinkEvent;
  transform->query = Query;
  GST_DEBUG_CATEGORY_INIT(rawconv_debug, "rawconv", 0, "rawconv audio converter");
  gst_type_mark_as_plugin_api(QualityType(), GstPluginAPIFlags(0));
  gst_type_mark_as_plugin_api(ModeType(), GstPluginAPIFlags(0));
  gst_type_mark_as_plugin_api(ShapingType(), GstPluginAPIFlags(0));
}

static void gst_rawconv_init(GstRawconv* self) {
  self->settings = new Settings();
  self->stream = new Stream();
}

namespace rawconv::gst {

gboolean RegisterElement(GstPlugin* plugin) {
  // Rank none keeps automatic plugging from choosing the element; a pipeline has to name it.
  return gst_element_register(plugin, "rawconv", GST_RANK_NONE, GST_TYPE_RAWCONV);
}

}  // namespace rawconv::gst
