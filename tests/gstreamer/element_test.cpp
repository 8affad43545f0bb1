// The rawconv element under GstHarness: the whole stream's samples are the aligned conversion's
// for any buffer sizes; caps negotiation, passthrough, timestamps, discontinuities and flushes, the
// end-of-stream drain, caps changes, latency, and refusals with the engine's reason.
#include <gst/audio/audio.h>
#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/test_hooks.h"
#include "frontend/aligned.h"
#include "gstreamer/element.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One side of a job: the pad's caps and the engine's view of the same samples.
struct Side {
  const char* format;  // GStreamer's name
  int rate, channels;
  uint64_t gstMask;  // channel-mask, 0: none in the caps
  ConvFormat engine;
};

Side Pcm(const char* format, int rate, int channels, uint64_t gstMask, uint16_t bits, uint32_t speakers) {
  const bool isFloat = std::strcmp(format, "F32LE") == 0;
  return Side{format, rate, channels, gstMask,
              ConvFormat{uint16_t(isFloat ? kConvTagFloat : kConvTagPcm), uint16_t(channels), uint32_t(rate), bits, 0,
                         speakers}};
}

GstCaps* Caps(const Side& s) {
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, s.format, "rate", G_TYPE_INT, s.rate,
                                      "channels", G_TYPE_INT, s.channels, "layout", G_TYPE_STRING, "interleaved",
                                      nullptr);
  if (s.gstMask || s.channels > 2) {
    gst_caps_set_simple(caps, "channel-mask", GST_TYPE_BITMASK, s.gstMask, nullptr);
  }
  return caps;
}

bool Is24In32(const Side& s) { return std::strcmp(s.format, "S24_32LE") == 0; }
uint32_t PadFrameBytes(const Side& s) {
  return Is24In32(s) ? 4u * uint32_t(s.channels) : rawconv::FrameBytes(s.engine);
}

// Deterministic noise at about half of full scale, in the pad's format.
Bytes Noise(const Side& s, size_t frames, uint32_t seed) {
  Bytes b(frames * PadFrameBytes(s));
  const size_t samples = frames * size_t(s.channels);
  const uint32_t width = PadFrameBytes(s) / uint32_t(s.channels);
  for (size_t k = 0; k < samples; ++k) {
    seed = seed * 1664525u + 1013904223u;
    const int32_t v = int32_t(seed) / 2;  // within half of full scale at 32 bits
    uint8_t* p = b.data() + k * width;
    if (s.engine.tag == kConvTagFloat) {
      const float f = float(v) / 2147483648.0f;
      std::memcpy(p, &f, 4);
    } else if (Is24In32(s)) {
      const int32_t x = v >> 8;  // sign-extended 24 bits
      std::memcpy(p, &x, 4);
    } else if (width == 1) {
      p[0] = uint8_t((v >> 24) + 128);
    } else {
      const int32_t x = v >> (32 - 8 * width);
      std::memcpy(p, &x, width);
    }
  }
  return b;
}

// Between a pad's 24-in-32 samples and the engine's three-byte ones.
Bytes To24(const Bytes& b) {
  Bytes out;
  for (size_t k = 0; k < b.size(); k += 4) out.insert(out.end(), b.begin() + long(k), b.begin() + long(k) + 3);
  return out;
}
Bytes From24(const Bytes& b) {
  Bytes out;
  for (size_t k = 0; k + 3 <= b.size(); k += 3) {
    int32_t v = int32_t(uint32_t(b[k]) << 8 | uint32_t(b[k + 1]) << 16 | uint32_t(b[k + 2]) << 24) >> 8;
    uint8_t le[4];
    std::memcpy(le, &v, 4);
    out.insert(out.end(), le, le + 4);
  }
  return out;
}

// The whole stream through the aligned conversion, end of input included.
Bytes Expected(const Side& in, const Side& out, const ConvOptions& options, uint32_t level, const Bytes& input) {
  rawconv::AlignedConversion c;
  std::string error;
  fail_unless(c.Open(level, in.engine, out.engine, options, &error) == kConvOk, "open: %s", error.c_str());
  const Bytes engineIn = Is24In32(in) ? To24(input) : input;
  Bytes result;
  const uint32_t frames = uint32_t(engineIn.size() / rawconv::FrameBytes(in.engine));
  fail_unless(c.ConvertAll(engineIn.data(), frames, true, &result, &error) == kConvOk, "%s", error.c_str());
  return Is24In32(out) ? From24(result) : result;
}

struct Harness {
  GstHarness* h;
  GstBus* bus;
  explicit Harness(const char* launch) : h(gst_harness_new_parse(launch)), bus(gst_bus_new()) {
    gst_element_set_bus(h->element, bus);
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;
  ~Harness() {
    gst_element_set_bus(h->element, nullptr);
    gst_harness_teardown(h);
    gst_object_unref(bus);
  }
  // The text of the first error posted, or "".
  std::string Error() {
    GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (!m) return "";
    GError* e = nullptr;
    gst_message_parse_error(m, &e, nullptr);
    std::string text = e->message;
    g_error_free(e);
    gst_message_unref(m);
    return text;
  }
};

GstBuffer* Buffer(const uint8_t* data, size_t bytes, GstClockTime pts) {
  GstBuffer* b = gst_buffer_new_memdup(data, bytes);
  GST_BUFFER_PTS(b) = pts;
  return b;
}

// Pushes `input` in buffers of `cut` frames with timestamps from `start`; false when a push fails.
bool PushAll(GstHarness* h, const Side& in, const Bytes& input, size_t cut, GstClockTime start = 0) {
  const size_t frameBytes = PadFrameBytes(in), frames = input.size() / frameBytes;
  for (size_t at = 0; at < frames; at += cut) {
    const size_t n = frames - at < cut ? frames - at : cut;
    const GstClockTime pts = start + gst_util_uint64_scale_int(at, GST_SECOND, in.rate);
    if (gst_harness_push(h, Buffer(input.data() + at * frameBytes, n * frameBytes, pts)) != GST_FLOW_OK) return false;
  }
  return true;
}

// Every buffer that came out so far, appended.
Bytes PullAll(GstHarness* h, std::vector<GstBuffer*>* keep = nullptr) {
  Bytes all;
  while (GstBuffer* b = gst_harness_try_pull(h)) {
    GstMapInfo map;
    gst_buffer_map(b, &map, GST_MAP_READ);
    all.insert(all.end(), map.data, map.data + map.size);
    gst_buffer_unmap(b, &map);
    if (keep) {
      keep->push_back(b);
    } else {
      gst_buffer_unref(b);
    }
  }
  return all;
}

uint64_t Mask(std::initializer_list<GstAudioChannelPosition> positions) {
  uint64_t m = 0;
  for (GstAudioChannelPosition p : positions) m |= uint64_t(1) << p;
  return m;
}

const uint64_t kStereo = Mask({GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT});
const uint64_t k51 = kStereo | Mask({GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_LFE1,
                                     GST_AUDIO_CHANNEL_POSITION_REAR_LEFT, GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT});

struct Job {
  const char* what;
  const char* launch;
  Side in, out;
  ConvOptions options;
  uint32_t level;
};

const Job kJobs[] = {
    {"44.1 to 48 kHz, 16 to 24 bits", "rawconv", Pcm("S16LE", 44100, 2, kStereo, 16, 0),
     Pcm("S24LE", 48000, 2, kStereo, 24, 0), {0, 0, 0}, 1},
    {"5.1 to stereo with the limiter", "rawconv level=2", Pcm("S16LE", 48000, 6, k51, 16, 0x3F),
     Pcm("S16LE", 48000, 2, kStereo, 16, 0), {0, 0, 0}, 2},
    {"float stereo up-mixed to 24-in-32 5.1", "rawconv", Pcm("F32LE", 48000, 2, kStereo, 32, 0),
     Pcm("S24_32LE", 48000, 6, k51, 24, 0x3F), {0, 0, 0}, 1},
    {"24-in-32 to mono 32 bits at 22.05 kHz, long filter", "rawconv quality=high",
     Pcm("S24_32LE", 44100, 2, kStereo, 24, 0), Pcm("S32LE", 22050, 1, 0, 32, 0), {0, 1, 0}, 1},
    {"8-bit 8 kHz to 16-bit 48 kHz, dithered and shaped", "rawconv dither=true noise-shaping=2",
     Pcm("U8", 8000, 1, 0, 8, 0), Pcm("S16LE", 48000, 1, 0, 16, 0), {0, 0, kConvFlagDitherTriangular | kConvFlagShape2}, 1},
    {"unpositioned four channels (the default layout) to stereo", "rawconv", Pcm("S16LE", 48000, 4, 0, 16, 0),
     Pcm("S16LE", 48000, 2, kStereo, 16, 0), {0, 0, 0}, 1},
    {"5.1 to headphones", "rawconv mode=headphones", Pcm("S24LE", 48000, 6, k51, 24, 0x3F),
     Pcm("S24LE", 48000, 2, kStereo, 24, 0), {8, 0, 0}, 1},
};

// Whole streams: buffers of 1, 7 and 65,536 frames (and one buffer) give the aligned conversion's
// samples, every input frame included. Dither draws from one sequence per process, so each run
// starts it at the same place.
GST_START_TEST(test_whole_stream_any_buffer_size) {
  struct Cut {
    size_t frames, cut;
  };
  const Cut cuts[] = {{1500, 1}, {9000, 7}, {140000, 65536}, {140000, 140000}};
  for (const Job& j : kJobs) {
    for (const Cut& c : cuts) {
      const Bytes input = Noise(j.in, c.frames, 11);
      Harness t(j.launch);
      gst_harness_set_sink_caps(t.h, Caps(j.out));
      gst_harness_set_src_caps(t.h, Caps(j.in));
      ConvTestSeekDither(0);
      fail_unless(PushAll(t.h, j.in, input, c.cut), "%s: push failed", j.what);
      fail_unless(gst_harness_push_event(t.h, gst_event_new_eos()));
      const Bytes got = PullAll(t.h);
      ConvTestSeekDither(0);
      const Bytes want = Expected(j.in, j.out, j.options, j.level, input);
      fail_unless(got == want, "%s, buffers of %zu frames: %zu bytes, %zu expected", j.what, c.cut, got.size(),
                  want.size());
    }
  }
}
GST_END_TEST

// The output caps that negotiation settles on.
GST_START_TEST(test_negotiation) {
  struct Case {
    const char* what;
    const char* launch;
    Side in;
    const char* downstream;
    const char* want;  // fields the output caps must hold
  };
  const Side stereo = Pcm("S16LE", 44100, 2, kStereo, 16, 0), surround = Pcm("S16LE", 48000, 6, k51, 16, 0x3F);
  const Case cases[] = {
      {"a rate wish", "rawconv", stereo, "audio/x-raw, rate=48000",
       "audio/x-raw, format=S16LE, rate=48000, channels=2"},
      {"no depth lost when the format must change", "rawconv", stereo, "audio/x-raw, format={U8, S32LE, S24LE}",
       "audio/x-raw, format=S24LE, rate=44100, channels=2"},
      {"a new count takes the default layout", "rawconv", stereo, "audio/x-raw, channels=6",
       "audio/x-raw, channels=6, channel-mask=(bitmask)0x3f"},
      {"down to stereo", "rawconv", surround, "audio/x-raw, channels=2", "audio/x-raw, channels=2, rate=48000"},
      {"virtual surround makes stereo", "rawconv mode=speakers", surround, "audio/x-raw",
       "audio/x-raw, channels=2, format=S16LE"},
      {"a pick makes mono", "rawconv mode=pick-fc", surround, "audio/x-raw", "audio/x-raw, channels=1"},
      {"unpositioned caps take the default layout", "rawconv", Pcm("S16LE", 48000, 4, 0, 16, 0),
       "audio/x-raw, channels=2", "audio/x-raw, channels=2"},
  };
  for (const Case& c : cases) {
    Harness t(c.launch);
    gst_harness_set_sink_caps_str(t.h, c.downstream);
    gst_harness_set_src_caps(t.h, Caps(c.in));
    const Bytes input = Noise(c.in, 4800, 3);
    fail_unless(PushAll(t.h, c.in, input, 4800), "%s: %s", c.what, t.Error().c_str());
    GstCaps* got = gst_pad_get_current_caps(t.h->sinkpad);
    GstCaps* want = gst_caps_from_string(c.want);
    fail_unless(got && gst_caps_is_fixed(got) && gst_caps_is_subset(got, want), "%s: %" GST_PTR_FORMAT, c.what, got);
    gst_caps_unref(want);
    gst_caps_unref(got);
  }
}
GST_END_TEST

// Equal caps and no gain, dither or rendering: the buffers themselves go through. A level preset
// with equal caps still converts.
GST_START_TEST(test_passthrough) {
  const Side s = Pcm("S16LE", 44100, 2, kStereo, 16, 0);
  const Bytes input = Noise(s, 4410, 5);
  {
    Harness t("rawconv");
    gst_harness_set_src_caps(t.h, Caps(s));
    GstBuffer* in = Buffer(input.data(), input.size(), 0);
    gst_buffer_ref(in);
    fail_unless_equals_int(gst_harness_push(t.h, in), GST_FLOW_OK);
    GstBuffer* out = gst_harness_pull(t.h);
    fail_unless(out == in, "the buffer did not pass through");
    gst_buffer_unref(out);
    gst_buffer_unref(in);
    fail_unless_equals_uint64(gst_harness_query_latency(t.h), 0);
  }
  Harness t("rawconv level=3");
  gst_harness_set_src_caps(t.h, Caps(s));
  fail_unless(PushAll(t.h, s, input, 1000));
  fail_unless(gst_harness_push_event(t.h, gst_event_new_eos()));
  fail_unless(PullAll(t.h) == Expected(s, s, ConvOptions{0, 0, 0}, 3, input));
}
GST_END_TEST

// Timestamps follow the output rate from the first input timestamp: each buffer starts where the
// frames before it end, the durations add up, the first one is a discontinuity.
GST_START_TEST(test_timestamps) {
  const Side in = Pcm("S16LE", 44100, 2, kStereo, 16, 0), out = Pcm("S16LE", 48000, 2, kStereo, 16, 0);
  const GstClockTime start = 3 * GST_SECOND;
  Harness t("rawconv");
  gst_harness_set_sink_caps(t.h, Caps(out));
  gst_harness_set_src_caps(t.h, Caps(in));
  const Bytes input = Noise(in, 44100, 9);
  fail_unless(PushAll(t.h, in, input, 1234, start));
  fail_unless(gst_harness_push_event(t.h, gst_event_new_eos()));
  std::vector<GstBuffer*> buffers;
  const Bytes all = PullAll(t.h, &buffers);
  fail_unless_equals_uint64(all.size(), 48000 * 4);
  uint64_t frames = 0;
  for (size_t k = 0; k < buffers.size(); ++k) {
    GstBuffer* b = buffers[k];
    const uint64_t n = gst_buffer_get_size(b) / 4;
    const GstClockTime pts = start + gst_util_uint64_scale_int_round(frames, GST_SECOND, 48000);
    const GstClockTime end = start + gst_util_uint64_scale_int_round(frames + n, GST_SECOND, 48000);
    fail_unless_equals_uint64(GST_BUFFER_PTS(b), pts);
    fail_unless_equals_uint64(GST_BUFFER_DURATION(b), end - pts);
    fail_unless_equals_uint64(GST_BUFFER_OFFSET(b), 3 * 48000 + frames);
    fail_unless_equals_uint64(GST_BUFFER_OFFSET_END(b), 3 * 48000 + frames + n);
    fail_unless_equals_int(GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DISCONT), k == 0);
    frames += n;
    gst_buffer_unref(b);
  }
  fail_unless_equals_uint64(frames, 48000);

  // A discontinuity without a timestamp starts its stream where the output so far ends.
  Harness u("rawconv");
  gst_harness_set_sink_caps(u.h, Caps(out));
  gst_harness_set_src_caps(u.h, Caps(in));
  fail_unless(PushAll(u.h, in, Noise(in, 4410, 1), 4410, start));
  GstBuffer* gap = Buffer(input.data(), 4000, GST_CLOCK_TIME_NONE);
  GST_BUFFER_FLAG_SET(gap, GST_BUFFER_FLAG_DISCONT);
  fail_unless_equals_int(gst_harness_push(u.h, gap), GST_FLOW_OK);
  fail_unless(gst_harness_push_event(u.h, gst_event_new_eos()));
  buffers.clear();
  PullAll(u.h, &buffers);
  size_t second = 1;
  while (second < buffers.size() && !GST_BUFFER_FLAG_IS_SET(buffers[second], GST_BUFFER_FLAG_DISCONT)) ++second;
  fail_unless(second < buffers.size());
  fail_unless_equals_uint64(GST_BUFFER_PTS(buffers[second]), start + 100 * GST_MSECOND);  // 4410 frames at 44.1 kHz
  for (GstBuffer* b : buffers) gst_buffer_unref(b);
}
GST_END_TEST

// A discontinuity lets the stream before it out whole and starts a new one at its timestamp; a
// flush drops what is held and starts anew. Either way the second part is a fresh conversion.
GST_START_TEST(test_discont_and_flush) {
  const Side in = Pcm("S16LE", 44100, 2, kStereo, 16, 0), out = Pcm("S16LE", 48000, 2, kStereo, 16, 0);
  const Bytes a = Noise(in, 8000, 1), b = Noise(in, 6000, 2);
  const ConvOptions none{0, 0, 0};
  for (const bool flush : {false, true}) {
    Harness t("rawconv");
    gst_harness_set_sink_caps(t.h, Caps(out));
    gst_harness_set_src_caps(t.h, Caps(in));
    fail_unless(PushAll(t.h, in, a, 1000));
    const Bytes first = PullAll(t.h);
    if (flush) {
      fail_unless(gst_harness_push_event(t.h, gst_event_new_flush_start()));
      fail_unless(gst_harness_push_event(t.h, gst_event_new_flush_stop(TRUE)));
      GstSegment segment;
      gst_segment_init(&segment, GST_FORMAT_TIME);
      fail_unless(gst_harness_push_event(t.h, gst_event_new_segment(&segment)));
    }
    const GstClockTime second = 10 * GST_SECOND;
    GstBuffer* head = Buffer(b.data(), 4000, second);
    GST_BUFFER_FLAG_SET(head, GST_BUFFER_FLAG_DISCONT);
    fail_unless_equals_int(gst_harness_push(t.h, head), GST_FLOW_OK);
    fail_unless(gst_harness_push(t.h, Buffer(b.data() + 4000, b.size() - 4000, GST_CLOCK_TIME_NONE)) == GST_FLOW_OK);
    fail_unless(gst_harness_push_event(t.h, gst_event_new_eos()));
    std::vector<GstBuffer*> buffers;
    Bytes after = PullAll(t.h, &buffers);
    Bytes wantB = Expected(in, out, none, 1, b);
    if (!flush) {
      // First the rest of the stream before the discontinuity, in its own timeline.
      const Bytes wantA = Expected(in, out, none, 1, a);
      Bytes before = first;
      size_t k = 0;
      for (; k < buffers.size() && GST_BUFFER_PTS(buffers[k]) < second; ++k) {
        GstMapInfo map;
        gst_buffer_map(buffers[k], &map, GST_MAP_READ);
        before.insert(before.end(), map.data, map.data + map.size);
        after.erase(after.begin(), after.begin() + long(map.size));
        gst_buffer_unmap(buffers[k], &map);
        gst_buffer_unref(buffers[k]);
      }
      fail_unless(before == wantA, "before the discontinuity: %zu bytes, %zu expected", before.size(), wantA.size());
      buffers.erase(buffers.begin(), buffers.begin() + long(k));
    }
    fail_unless(after == wantB, "flush %d: %zu bytes, %zu expected", flush, after.size(), wantB.size());
    fail_unless(!buffers.empty() && GST_BUFFER_PTS(buffers[0]) == second);
    fail_unless(GST_BUFFER_FLAG_IS_SET(buffers[0], GST_BUFFER_FLAG_DISCONT));
    for (GstBuffer* x : buffers) gst_buffer_unref(x);
  }
}
GST_END_TEST

// New caps mid-stream: the old stream comes out whole, in buffers that go out under its own caps,
// then the new one starts.
GstPadProbeReturn RecordRate(GstPad* pad, GstPadProbeInfo* info, gpointer rates) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  int rate = 0;
  gst_structure_get_int(gst_caps_get_structure(caps, 0), "rate", &rate);
  gst_caps_unref(caps);
  static_cast<std::vector<std::pair<int, size_t>>*>(rates)->emplace_back(rate, gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
  return GST_PAD_PROBE_OK;
}

GST_START_TEST(test_caps_change) {
  // A level preset converts equal formats, so the output follows the input's rate.
  const Side first = Pcm("S16LE", 44100, 2, kStereo, 16, 0), second = Pcm("S16LE", 32000, 2, kStereo, 16, 0);
  const Bytes a = Noise(first, 7000, 4), b = Noise(second, 5000, 6);
  Harness t("rawconv level=2");
  std::vector<std::pair<int, size_t>> rates;
  GstPad* src = gst_element_get_static_pad(t.h->element, "src");
  gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, RecordRate, &rates, nullptr);
  gst_object_unref(src);
  gst_harness_set_src_caps(t.h, Caps(first));
  fail_unless(PushAll(t.h, first, a, 999));
  gst_harness_set_src_caps(t.h, Caps(second));
  fail_unless(PushAll(t.h, second, b, 999));
  fail_unless(gst_harness_push_event(t.h, gst_event_new_eos()));
  const Bytes wantA = Expected(first, first, ConvOptions{0, 0, 0}, 2, a);
  const Bytes wantB = Expected(second, second, ConvOptions{0, 0, 0}, 2, b);
  Bytes want = wantA;
  want.insert(want.end(), wantB.begin(), wantB.end());
  fail_unless(PullAll(t.h) == want);
  size_t bytes = 0;
  for (const auto& [rate, size] : rates) {
    fail_unless_equals_int(rate, bytes < wantA.size() ? 44100 : 32000);
    bytes += size;
  }
}
GST_END_TEST

// The latency query adds the frames that the conversion holds back to upstream's latency.
GST_START_TEST(test_latency) {
  const Side in = Pcm("S16LE", 44100, 6, k51, 16, 0x3F), out = Pcm("S16LE", 48000, 2, kStereo, 16, 0);
  Harness t("rawconv");
  gst_harness_set_upstream_latency(t.h, 20 * GST_MSECOND);
  gst_harness_set_sink_caps(t.h, Caps(out));
  gst_harness_set_src_caps(t.h, Caps(in));
  rawconv::AlignedConversion c;
  std::string error;
  fail_unless(c.Open(1, in.engine, out.engine, ConvOptions{0, 0, 0}, &error) == kConvOk);
  const uint32_t frames = c.Latency();
  fail_unless(frames > 0);
  fail_unless_equals_uint64(gst_harness_query_latency(t.h),
                            20 * GST_MSECOND + gst_util_uint64_scale_int_round(frames, GST_SECOND, 48000));
}
GST_END_TEST

// Conversions that cannot be made fail negotiation with the reason, and bad buffers fail the
// stream; neither crashes.
GST_START_TEST(test_refusals) {
  struct Case {
    const char* what;
    const char* launch;
    Side in, out;
    uint32_t mode;
    const char* reason;  // null: the engine's own
  };
  const Side stereo = Pcm("S16LE", 48000, 2, kStereo, 16, 0), surround = Pcm("S16LE", 48000, 6, k51, 16, 0x3F);
  const Side topSides = Pcm("S16LE", 48000, 2,
                            Mask({GST_AUDIO_CHANNEL_POSITION_TOP_SIDE_LEFT, GST_AUDIO_CHANNEL_POSITION_TOP_SIDE_RIGHT}),
                            16, 0);
  const Case cases[] = {
      {"virtual surround to six channels", "rawconv mode=headphones", stereo, surround, 8, nullptr},
      {"a pick of a missing speaker", "rawconv mode=pick-fc", stereo, Pcm("S16LE", 48000, 1, 0, 16, 0), 66, nullptr},
      {"positions without a speaker bit", "rawconv", topSides, stereo, 0, "have no speaker layout"},
  };
  for (const Case& c : cases) {
    std::string reason = c.reason ? c.reason : "";
    if (!c.reason) {
      ConvReason why;
      const char* text = nullptr;
      const ConvOptions options{c.mode, 0, 0};
      fail_unless(ConvExplain(1, &c.in.engine, &c.out.engine, &options, &why, &text) == kConvRefused, "%s", c.what);
      reason = text;
    }
    Harness t(c.launch);
    gst_harness_set_sink_caps(t.h, Caps(c.out));
    gst_harness_set_src_caps(t.h, Caps(c.in));
    const Bytes input = Noise(c.in, 100, 1);
    fail_unless_equals_int(gst_harness_push(t.h, Buffer(input.data(), input.size(), 0)), GST_FLOW_NOT_NEGOTIATED);
    const std::string error = t.Error();
    fail_unless(error.find(reason) != std::string::npos, "%s: \"%s\" lacks \"%s\"", c.what, error.c_str(),
                reason.c_str());
  }
  // A buffer that ends inside a frame.
  Harness t("rawconv");
  gst_harness_set_sink_caps(t.h, Caps(Pcm("S16LE", 44100, 2, kStereo, 16, 0)));
  gst_harness_set_src_caps(t.h, Caps(stereo));
  const uint8_t bytes[6] = {};
  fail_unless_equals_int(gst_harness_push(t.h, Buffer(bytes, sizeof bytes, 0)), GST_FLOW_ERROR);
  fail_unless(t.Error().find("whole frames") != std::string::npos);
}
GST_END_TEST

// GStreamer orders the top speakers otherwise than the engine's masks do: the channels are
// handed over by position, so the output is the engine's for the same speakers.
GST_START_TEST(test_channel_order) {
  using P = GstAudioChannelPosition;
  const P tfl = GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT, tfr = GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_RIGHT;
  const P tfc = GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_CENTER;
  // The pad: FL FR TFL TFR TFC; the engine: FL FR TFL TFC TFR (bits 0, 1, 12, 13, 14).
  const Side pad = Pcm("S16LE", 48000, 5, kStereo | Mask({tfl, tfr, tfc}), 16, 0x7003);
  const Side out = Pcm("S16LE", 48000, 2, kStereo, 16, 0);
  const Bytes input = Noise(pad, 3000, 8);
  Bytes engineOrder = input;
  for (size_t k = 0; k < engineOrder.size(); k += 10) {  // swap channels 3 and 4
    std::swap(engineOrder[k + 6], engineOrder[k + 8]);
    std::swap(engineOrder[k + 7], engineOrder[k + 9]);
  }
  Harness t("rawconv mode=headphones");
  gst_harness_set_sink_caps(t.h, Caps(out));
  gst_harness_set_src_caps(t.h, Caps(pad));
  fail_unless(PushAll(t.h, pad, input, 512), "%s", t.Error().c_str());
  fail_unless(gst_harness_push_event(t.h, gst_event_new_eos()));
  const Bytes got = PullAll(t.h);
  fail_unless(got == Expected(pad, out, ConvOptions{8, 0, 0}, 1, engineOrder));
  fail_unless(got != Expected(pad, out, ConvOptions{8, 0, 0}, 1, input), "the order made no difference");
}
GST_END_TEST

Suite* ElementSuite() {
  Suite* s = suite_create("rawconv element");
  TCase* tc = tcase_create("element");
  tcase_set_timeout(tc, 600);
  suite_add_tcase(s, tc);
  tcase_add_test(tc, test_whole_stream_any_buffer_size);
  tcase_add_test(tc, test_negotiation);
  tcase_add_test(tc, test_passthrough);
  tcase_add_test(tc, test_timestamps);
  tcase_add_test(tc, test_discont_and_flush);
  tcase_add_test(tc, test_caps_change);
  tcase_add_test(tc, test_latency);
  tcase_add_test(tc, test_refusals);
  tcase_add_test(tc, test_channel_order);
  return s;
}

}  // namespace

// The element is registered in this process, not loaded from a plug-in file, and no registry is
// read or written: nothing of the user's GStreamer set-up takes part. The tests run in this process
// (CK_FORK=yes in the environment forks one per test), so that valgrind and the sanitizers see
// them. Arguments are ignored (the valgrind run passes GoogleTest's).
int main(int, char**) {
  g_setenv("GST_REGISTRY_DISABLE", "yes", TRUE);
  g_setenv("CK_FORK", "no", FALSE);
  gst_check_init(nullptr, nullptr);
  rawconv::gst::RegisterElement(nullptr);
  return gst_check_run_suite(ElementSuite(), "rawconv", __FILE__);
}
