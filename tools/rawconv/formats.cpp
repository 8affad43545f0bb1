#include <string>

#include "tools/rawconv/convert.h"

namespace rawconv {

ConvFormat EngineInput(const wav::Format& f) {
  ConvFormat c{};
  c.tag = f.isFloat ? kConvTagFloat : f.extensible ? kConvTagExtensible : kConvTagPcm;
  c.channels = f.channels;
  c.sampleRate = f.sampleRate;
  c.bitsPerSample = f.EngineBits();
  // A file without a mask has the standard layout of its count, also for the checks that look
  // at the input's speakers (the engine's check takes a zero mask as no speakers at all, so a
  // pick from a plain-header 5.1 file would be refused); every other conversion is the same.
  c.channelMask = f.channelMask;
  if (c.channelMask == 0) ConvDefaultLayout(c.channels, &c.channelMask);
  return c;
}

ConvFormat EngineOutput(const Options& o, const wav::Format& in) {
  ConvFormat c{};
  c.channels = o.channels ? o.channels : in.channels;
  c.sampleRate = o.rate ? o.rate : in.sampleRate;
  // What a lossy decoder gives is written as 16-bit samples unless asked otherwise, as other
  // converters do.
  const bool lossyDefault = in.lossy && !o.bits && !o.isFloat;
  c.bitsPerSample = o.isFloat ? 32 : o.bits ? o.bits : lossyDefault ? 16 : in.EngineBits();
  // Without a mask the layout stays when the count stays; a new count gets its standard layout.
  c.channelMask = o.maskGiven ? o.mask : c.channels == in.channels ? in.channelMask : 0;
  const bool isFloat = o.isFloat || (!o.bits && in.isFloat && !lossyDefault);
  c.tag = isFloat ? kConvTagFloat : c.channelMask ? kConvTagExtensible : kConvTagPcm;
  return c;
}

ConvFormat EngineOutput(const Options& o, const wav::Format& in, Container container) {
  ConvFormat c = EngineOutput(o, in);
  if (IsLossy(container) && !o.bits) {
    // A lossy encoder takes float samples: nothing is rounded to a width before it codes them.
    c.tag = kConvTagFloat;
    c.bitsPerSample = 32;
  }
  return c;
}

bool WideOutput(const Options& o, const wav::Format& in) {
  return o.wideFloat || (in.wide && !o.bits && !o.isFloat);
}

uint64_t ScaledFrame(uint64_t frame, uint32_t inRate, uint32_t outRate) {
  return uint64_t(static_cast<unsigned __int128>(frame) * outRate / inRate);
}

wav::Format FileFormat(const ConvFormat& out) {
  wav::Format f;
  f.channels = out.channels;
  f.sampleRate = out.sampleRate;
  f.isFloat = out.tag == kConvTagFloat;
  f.containerBits = out.bitsPerSample == 20 ? 24 : out.bitsPerSample;
  f.validBits = out.bitsPerSample;
  f.channelMask = out.channelMask;
  if (!f.channelMask) ConvDefaultLayout(out.channels, &f.channelMask);  // as the engine defaults it
  // Always say which speakers the channels are for: the engine's layouts are not every reader's.
  f.extensible = out.channels > 2 || out.bitsPerSample == 20;
  return f;
}

}  // namespace rawconv
