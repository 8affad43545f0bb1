#include <string>

#include "engine/mix/speakers.h"
#include "tools/rawconv/convert.h"

namespace rawconv {

ConvFormat EngineInput(const wav::Format& f) {
  ConvFormat c{};
  c.tag = f.isFloat ? kConvTagFloat : f.extensible ? kConvTagExtensible : kConvTagPcm;
  c.channels = f.channels;
  c.sampleRate = f.sampleRate;
  c.bitsPerSample = f.EngineBits();
  c.channelMask = f.channelMask;
  return c;
}

ConvFormat EngineOutput(const Options& o, const wav::Format& in) {
  ConvFormat c{};
  c.channels = o.channels ? o.channels : in.channels;
  c.sampleRate = o.rate ? o.rate : in.sampleRate;
  c.bitsPerSample = o.isFloat ? 32 : o.bits ? o.bits : in.EngineBits();
  // Without a mask the layout stays when the count stays; a new count gets its standard layout.
  c.channelMask = o.maskGiven ? o.mask : c.channels == in.channels ? in.channelMask : 0;
  const bool isFloat = o.isFloat || (!o.bits && in.isFloat);
  c.tag = isFloat ? kConvTagFloat : c.channelMask ? kConvTagExtensible : kConvTagPcm;
  return c;
}

wav::Format FileFormat(const ConvFormat& out) {
  wav::Format f;
  f.channels = out.channels;
  f.sampleRate = out.sampleRate;
  f.isFloat = out.tag == kConvTagFloat;
  f.containerBits = out.bitsPerSample == 20 ? 24 : out.bitsPerSample;
  f.validBits = out.bitsPerSample;
  const bool lfe = out.channels == 6 || out.channels == 8;  // as the engine defaults a zero mask
  f.channelMask = out.channelMask ? out.channelMask : ConvDefaultMask(out.channels, lfe ? 1 : 0);
  // Always say which speakers the channels are for: the engine's layouts are not every reader's.
  f.extensible = out.channels > 2 || out.bitsPerSample == 20;
  return f;
}

std::string ExplainRefusal(const ConvFormat& in, const ConvFormat& out, const ConvOptions& options,
                           ConvResult code) {
  auto width = [](uint16_t b) { return b == 8 || b == 16 || b == 20 || b == 24 || b == 32; };
  const uint32_t mode = options.mode;
  if (in.channels < 1 || in.channels > 8 || out.channels < 1 || out.channels > 8) {
    return "channel counts must lie in 1..8";
  }
  if (!width(in.bitsPerSample) || !width(out.bitsPerSample)) return "sample widths must be 8, 16, 20, 24 or 32 bits";
  if (in.sampleRate == 0 || out.sampleRate == 0) return "a sample rate of 0";
  if (mode >= kConvModeSurroundFirst && mode <= kConvModeSurroundLast && out.channels != 2) {
    return "virtual surround modes need stereo output";
  }
  if (mode >= kConvModePickFirst && mode <= kConvModePickLast) {
    return "speaker pick modes need mono output and that speaker in the input's mask";
  }
  if ((in.tag == kConvTagFloat && in.bitsPerSample != 32) || (out.tag == kConvTagFloat && out.bitsPerSample != 32)) {
    return "float samples must be 32 bits wide";
  }
  switch (code) {
    case kConvNeedsStage: return "this conversion needs a processing stage that is not available yet";
    case kConvNoMemory: return "not enough memory";
    case kConvTooLarge: return "the conversion's buffers would be too large";
    case kConvNoTable: return "no routine table suits this processor";
    default: break;
  }
  // A copy by position or a steered up-mix takes positions from the masks (0 is defaulted).
  const auto unknown = [](uint32_t mask) { return mask != 0 && !*LayoutName(mask); };
  const bool steered = in.channels > 1 && (mode == 2 || mode == 3 || (mode == 0 && in.channels < out.channels));
  if ((mode == 1 || steered) && (unknown(in.channelMask) || unknown(out.channelMask))) {
    return "copying by position and the steered up-mix need known speaker layouts (see --mask)";
  }
  if (in.channels != out.channels) {
    return "the channel counts differ but no mix stage is built for these masks and this mode";
  }
  return "speaker masks must have one bit per channel";
}

}  // namespace rawconv
