/*
 * Moves between GStreamer's raw audio caps and the engine's ConvFormat, and settles the caps of
 * one side against the other. In negotiation TransformCaps widens one side's caps to what the
 * other side may carry, FixateCaps narrows such a set to a single format, and DescribeCaps turns
 * fixed caps into the SideFormat that holds frame sizes and channel order. One table ties both
 * directions together: its index is the engine's speaker bit, searched by SpeakerBit and walked by
 * GstChannelMask. Nothing is kept between calls, so what matters is who owns each caps reference.
 */
#include "gstreamer/caps.h"

#include <algorithm>
#include <cstdlib>

namespace rawconv::gst {
namespace {

// GStreamer's channel positions by the engine's speaker bits, lowest bit first. Positions with no
// bit (a second LFE, the top sides, the wide and surround pairs, the bottom row) cannot be mixed.
constexpr GstAudioChannelPosition kSpeakerPositions[] = {
    GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,         GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
    GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER,       GST_AUDIO_CHANNEL_POSITION_LFE1,
    GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,          GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT,
    GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
    GST_AUDIO_CHANNEL_POSITION_REAR_CENTER,        GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT,
    GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT,         GST_AUDIO_CHANNEL_POSITION_TOP_CENTER,
    GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT,     GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_CENTER,
    GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_RIGHT,    GST_AUDIO_CHANNEL_POSITION_TOP_REAR_LEFT,
    GST_AUDIO_CHANNEL_POSITION_TOP_REAR_CENTER,    GST_AUDIO_CHANNEL_POSITION_TOP_REAR_RIGHT,
};
constexpr int kSpeakerBits = int(sizeof kSpeakerPositions / sizeof kSpeakerPositions[0]);

// Gives -1 for a position outside the table, mono and "none" included, so callers must test the
// result before shifting by it.
int SpeakerBit(GstAudioChannelPosition p) {
  for (int bit = 0; bit < kSpeakerBits; ++bit) {
    if (kSpeakerPositions[bit] == p) return bit;
  }
  return -1;
}

// How the engine codes a pad format: integer width (0: float), and bytes per sample on the pad.
bool EngineSample(GstAudioFormat f, uint16_t* bits, bool* isFloat, uint32_t* padBytes) {
  *isFloat = false;
  // S24_32LE is the one case where bits and pad bytes disagree (24 bits in 4 bytes); DescribeCaps
  // relies on that pair. In the default case *bits and *padBytes stay unset.
  switch (f) {
    case GST_AUDIO_FORMAT_U8: *bits = 8, *padBytes = 1; return true;
    case GST_AUDIO_FORMAT_S16LE: *bits = 16, *padBytes = 2; return true;
    case GST_AUDIO_FORMAT_S24LE: *bits = 24, *padBytes = 3; return true;
    case GST_AUDIO_FORMAT_S24_32LE: *bits = 24, *padBytes = 4; return true;
    case GST_AUDIO_FORMAT_S32LE: *bits = 32, *padBytes = 4; return true;
    case GST_AUDIO_FORMAT_F32LE: *bits = 32, *padBytes = 4, *isFloat = true; return true;
    default: return false;
  }
}

// Replaces *caps by its intersection with `wish` where that is not empty.
void Prefer(GstCaps** caps, GstCaps* wish) {
  // The wish is a preference, not a demand: an empty intersection leaves *caps as it was.
  // INTERSECT_FIRST keeps the order of *caps, and `wish` still belongs to the caller.
  GstCaps* narrowed = gst_caps_intersect_full(*caps, wish, GST_CAPS_INTERSECT_FIRST);
  if (gst_caps_is_empty(narrowed)) {
    gst_caps_unref(narrowed);
  } else {
    gst_caps_unref(*caps);
    *caps = narrowed;
  }
}

// How far sample format `b` is from `a`: losing depth costs most, then added depth, then a change
// between integer and float, then the container.
int FormatDistance(GstAudioFormat a, GstAudioFormat b) {
  const GstAudioFormatInfo* x = gst_audio_format_get_info(a);
  const GstAudioFormatInfo* y = gst_audio_format_get_info(b);
  const int da = GST_AUDIO_FORMAT_INFO_DEPTH(x), db = GST_AUDIO_FORMAT_INFO_DEPTH(y);
  // From S16LE, S24LE costs 80 + 1 = 81 and S32LE 160 + 2 = 162. From S24LE, S16LE costs 1000 + 80
  // + 1 = 1081, so a deeper format wins over a shallower one.
  int d = db < da ? 1000 + (da - db) * 10 : (db - da) * 10;
  if (GST_AUDIO_FORMAT_INFO_IS_FLOAT(x) != GST_AUDIO_FORMAT_INFO_IS_FLOAT(y)) d += 5;
  return d + std::abs(GST_AUDIO_FORMAT_INFO_WIDTH(x) - GST_AUDIO_FORMAT_INFO_WIDTH(y)) / 8;
}

void FixateFormat(const GstStructure* in, GstStructure* out) {
  const GValue* formats = gst_structure_get_value(out, "format");
  const char* inName = gst_structure_get_string(in, "format");
  // Without a list to choose from and an input format to measure against, GStreamer's own fixation
  // decides.
  if (!formats || gst_value_is_fixed(formats) || !inName || !GST_VALUE_HOLDS_LIST(formats)) {
    gst_structure_fixate_field(out, "format");
    return;
  }
  const GstAudioFormat inFormat = gst_audio_format_from_string(inName);
  const char* best = nullptr;
  int bestDistance = 0;
  for (guint k = 0; k < gst_value_list_get_size(formats); ++k) {
    const GValue* v = gst_value_list_get_value(formats, k);
    if (!G_VALUE_HOLDS_STRING(v)) continue;
    const GstAudioFormat f = gst_audio_format_from_string(g_value_get_string(v));
    if (f == GST_AUDIO_FORMAT_UNKNOWN) continue;
    const int d = FormatDistance(inFormat, f);
    // The strict comparison lets the earlier entry win a tie, so the list's order still counts.
    // `best` points into the list held by `out` and is good only until that field changes.
    if (!best || d < bestDistance) best = g_value_get_string(v), bestDistance = d;
  }
  if (best) {
    gst_structure_set(out, "format", G_TYPE_STRING, best, nullptr);
  } else {
    gst_structure_fixate_field(out, "format");
  }
}

// The same speakers when the count stays, else the engine's default layout of the new count. Mono
// and stereo need no mask in GStreamer's caps.
void FixateMask(const GstStructure* in, GstStructure* out) {
  int inChannels = 0, outChannels = 0;
  gst_structure_get_int(in, "channels", &inChannels);
  // Reads a plain integer only, not a range, so the channel count must be fixated before this
  // runs.
  if (!gst_structure_get_int(out, "channels", &outChannels)) return;
  const GValue* have = gst_structure_get_value(out, "channel-mask");
  if (have && gst_value_is_fixed(have)) return;
  guint64 mask = 0;
  // An input of the same count but without a mask also falls through to the default layout.
  if (outChannels != inChannels || !gst_structure_get(in, "channel-mask", GST_TYPE_BITMASK, &mask, nullptr)) {
    uint32_t speakers = 0;
    ConvDefaultLayout(uint16_t(outChannels), &speakers);
    mask = GstChannelMask(speakers);
  }
  // Above two channels a mask is added even where `out` names none, because GStreamer requires one
  // there.
  if (!have && outChannels <= 2) return;
  GValue want = G_VALUE_INIT, both = G_VALUE_INIT;
  g_value_init(&want, GST_TYPE_BITMASK);
  gst_value_set_bitmask(&want, mask);
  if (!have) {
    gst_structure_set_value(out, "channel-mask", &want);
  } else if (gst_value_intersect(&both, &want, have)) {
    gst_structure_take_value(out, "channel-mask", &both);
  } else {
    gst_structure_fixate_field(out, "channel-mask");
  }
  g_value_unset(&want);
}

}  // namespace

// Each format listed needs a case in EngineSample, or it would negotiate and then fail in
// DescribeCaps. The limit of 8 channels matches the arrays in SideFormat.
const char kCapsTemplate[] =
    "audio/x-raw, format = (string) { U8, S16LE, S24LE, S24_32LE, S32LE, F32LE }, "
    "rate = (int) [ 1, MAX ], channels = (int) [ 1, 8 ], layout = (string) interleaved";

// The two numberings part ways after the first bits: speaker mask 0x201 (front left, side left)
// becomes 0x401, as side left is bit 9 here and position 10 in GStreamer. Bits beyond the table
// are dropped.
uint64_t GstChannelMask(uint32_t speakerMask) {
  uint64_t mask = 0;
  for (int bit = 0; bit < kSpeakerBits; ++bit) {
    if (speakerMask & (1u << bit)) mask |= uint64_t(1) << kSpeakerPositions[bit];
  }
  return mask;
}

// *side may be partly written when this returns false, so use it only after true.
bool DescribeCaps(GstCaps* caps, SideFormat* side, std::string* error) {
  GstAudioInfo info;
  if (!gst_audio_info_from_caps(&info, caps)) return *error = "the caps are not raw audio", false;
  if (GST_AUDIO_INFO_LAYOUT(&info) != GST_AUDIO_LAYOUT_INTERLEAVED) return *error = "the audio is not interleaved", false;
  uint16_t bits = 0;
  bool isFloat = false;
  uint32_t padBytes = 0;
  if (!EngineSample(GST_AUDIO_INFO_FORMAT(&info), &bits, &isFloat, &padBytes)) {
    return *error = std::string("sample format ") + GST_AUDIO_INFO_NAME(&info) + " is not supported", false;
  }
  const int channels = GST_AUDIO_INFO_CHANNELS(&info);
  // Also keeps the 8-entry arrays below in bounds, since GStreamer itself allows more channels.
  if (channels < 1 || channels > 8) return *error = "the channel count is not 1 to 8", false;

  uint32_t mask = 0;  // 0: the engine's default layout (mono, and unpositioned caps)
  const bool positioned = !(GST_AUDIO_INFO_FLAGS(&info) & GST_AUDIO_FLAG_UNPOSITIONED) &&
                          info.position[0] != GST_AUDIO_CHANNEL_POSITION_NONE &&
                          info.position[0] != GST_AUDIO_CHANNEL_POSITION_MONO;
  side->reorder = false;
  if (positioned) {
    int bitOf[8];
    for (int c = 0; c < channels; ++c) {
      bitOf[c] = SpeakerBit(info.position[c]);
      // The sign is tested first because a shift by -1 is undefined. The second test refuses a
      // speaker named twice, which one mask bit could not express.
      if (bitOf[c] < 0 || (mask & (1u << bitOf[c]))) {
        gchar* names = gst_audio_channel_positions_to_string(info.position, channels);
        *error = std::string("channel positions ") + names + " have no speaker layout here";
        g_free(names);
        return false;
      }
      mask |= 1u << bitOf[c];
      side->padOrder[c] = info.position[c];
    }
    // The engine's channels follow ascending speaker bits; GStreamer's order differs for the top
    // speakers.
    int order[8];
    for (int c = 0; c < channels; ++c) order[c] = c;
    // order[k] becomes the pad index of the engine's channel k. Pad channels top front left,
    // right, center have bits 12, 14, 13, so order is 0, 2, 1 and reorder is set.
    std::sort(order, order + channels, [&](int a, int b) { return bitOf[a] < bitOf[b]; });
    for (int c = 0; c < channels; ++c) {
      side->engineOrder[c] = info.position[order[c]];
      side->reorder = side->reorder || order[c] != c;
    }
  }
  side->buffers = GST_AUDIO_INFO_FORMAT(&info);
  side->engineBytes = side->buffers == GST_AUDIO_FORMAT_S24_32LE ? GST_AUDIO_FORMAT_S24LE : side->buffers;
  side->bufferFrameBytes = padBytes * uint32_t(channels);
  // Six channels of S24_32LE take 24 bytes a frame on the pad and 18 in the engine, which gets
  // packed 3-byte samples.
  side->engineFrameBytes = (padBytes == 4 && bits == 24 ? 3u : padBytes) * uint32_t(channels);
  side->engine = ConvFormat{};
  // Float takes precedence over a mask in choosing the tag; the mask is still passed on below.
  side->engine.tag = isFloat ? kConvTagFloat : mask ? kConvTagExtensible : kConvTagPcm;
  side->engine.channels = uint16_t(channels);
  side->engine.sampleRate = uint32_t(GST_AUDIO_INFO_RATE(&info));
  side->engine.bitsPerSample = bits;
  side->engine.channelMask = mask;
  return true;
}

GstCaps* TransformCaps(GstCaps* caps, GstCaps* templ, GstCaps* filter) {
  GstCaps* wide = gst_caps_new_empty();
  for (guint k = 0; k < gst_caps_get_size(caps); ++k) {
    GstStructure* s = gst_structure_copy(gst_caps_get_structure(caps, k));
    gst_structure_remove_fields(s, "format", "rate", "channels", "channel-mask", nullptr);
    GstCapsFeatures* features = gst_caps_get_features(caps, k);
    // Structures that differed only in the removed fields are now equal, so repeats are dropped.
    // Appending takes ownership of `s`, hence the free only in this branch.
    if (gst_caps_is_subset_structure_full(wide, s, features)) {
      gst_structure_free(s);
    } else {
      gst_caps_append_structure_full(wide, s, features ? gst_caps_features_copy(features) : nullptr);
    }
  }
  // The merge consumes both arguments, so the caller's caps are copied. Putting the originals
  // first makes an unchanged format the preferred one.
  GstCaps* all = gst_caps_merge(gst_caps_copy(caps), wide);
  GstCaps* result = gst_caps_intersect_full(all, templ, GST_CAPS_INTERSECT_FIRST);
  gst_caps_unref(all);
  if (filter) {
    // With the filter as first argument, its order of preference overrides the one built above.
    GstCaps* filtered = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(result);
    result = filtered;
  }
  return result;
}

GstCaps* FixateCaps(GstCaps* caps, GstCaps* othercaps, int channels) {
  if (channels > 0) {
    GstCaps* wish = gst_caps_new_simple("audio/x-raw", "channels", G_TYPE_INT, channels, nullptr);
    // Done before the check for an identical format, so a needed count outranks passing through:
    // with `channels` 2 and 6-channel input, a side that takes both settles on 2.
    Prefer(&othercaps, wish);
    gst_caps_unref(wish);
  }
  // Where the other side takes the same format there is nothing to convert.
  GstCaps* same = gst_caps_intersect_full(othercaps, caps, GST_CAPS_INTERSECT_FIRST);
  if (!gst_caps_is_empty(same)) {
    gst_caps_unref(othercaps);
    return gst_caps_fixate(same);
  }
  gst_caps_unref(same);
  // Only the first, most preferred structure is kept, and the caps must be writable because its
  // fields are set in place.
  othercaps = gst_caps_make_writable(gst_caps_truncate(othercaps));
  if (gst_caps_is_empty(othercaps) || gst_caps_is_empty(caps)) return othercaps;
  const GstStructure* in = gst_caps_get_structure(caps, 0);
  GstStructure* out = gst_caps_get_structure(othercaps, 0);
  int rate = 0, inChannels = 0;
  if (gst_structure_get_int(in, "rate", &rate)) gst_structure_fixate_field_nearest_int(out, "rate", rate);
  if (gst_structure_get_int(in, "channels", &inChannels)) {
    gst_structure_fixate_field_nearest_int(out, "channels", inChannels);
  }
  FixateFormat(in, out);
  // Comes after the channel count is fixated, which FixateMask depends on; the last call settles
  // whatever fields remain open.
  FixateMask(in, out);
  return gst_caps_fixate(othercaps);
}

}  // namespace rawconv::gst
