// rawconv conversion engine: converts blocks of interleaved PCM audio from one format (sample
// rate, sample width, channel count and speaker mask) to another, through a pipeline of stages
// (decode, channel mix, resample, peak limit, encode) that is chosen when a handle is opened.
//
// Conventions
//   Frames and samples: a frame holds one sample of every channel; counts named *frames* are
//     frames, counts named *samples* are frames x channels. Channels are interleaved in ascending
//     order of their speaker-mask bits.
//   Working samples (every buffer between decoding and encoding): 32-bit floats, full scale +-1.0,
//     never clipped between stages.
//   Calls: records are passed by address; booleans are one byte, 0 or 1; every function returns
//     a ConvResult. A handle serves one caller at a time; different handles are independent and
//     may be driven on different threads at once.
//   Order: ConvOpen, then (ConvFeed, ConvRead) pairs, each feed followed by one read, then
//     ConvClose.
//   Sizes: no block, of the caller or inside the engine, holds more than kConvMaxBlockSamples
//     samples; larger ones are refused with kConvTooLarge, never wrapped.
//   The caller's arithmetic modes: whatever x87 precision and rounding, SSE modes or unmasked
//     floating-point exceptions the caller runs with, every call computes in the default modes
//     with every exception masked, traps on nothing (NaN, infinities and huge samples included)
//     and hands the caller its control words and its own exception flags back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

using ConvResult = uint32_t;
constexpr ConvResult kConvOk = 0;
constexpr ConvResult kConvRefused = 2;      // formats or options refused (ConvExplain says why)
constexpr ConvResult kConvNoTable = 3;      // ConvForceTable: this processor cannot run that table
constexpr ConvResult kConvNoMemory = 4;     // a block could not be allocated; nothing was lost
constexpr ConvResult kConvNeedsStage = 5;   // open: the conversion needs a stage this build lacks
                                            // (none today: every stage the pipeline builds is present)
constexpr ConvResult kConvTooLarge = 6;     // a block larger than kConvMaxBlockSamples; open: a
                                            // stage's state would pass kConvMaxStateBytes
constexpr ConvResult kConvBadArgument = 7;  // a null record, handle or sample array

// 2^28 samples: 1 GiB of working samples, 11 minutes of 8 channels at 48 kHz in one block. Every
// byte count of such a block, and every ring-buffer count, fits in 32 bits.
constexpr uint32_t kConvMaxBlockSamples = 1u << 28;

// 64 MiB: the most that one stage of a handle may hold for its formats alone, whatever the block
// sizes (the resampler's filter table; the limiter's delay line, peak table, and the queue and
// block its drain at the end of input takes). A conversion that would pass it is refused at open
// with kConvTooLarge. Real rates stay far below it: 8 channels limited at 768 kHz take 1.6 MiB.
constexpr uint64_t kConvMaxStateBytes = 64ull << 20;

// 65,536 frames: the most that the resampler lets out at one feed with the end of input, so that
// its tail (the filter's reach past the last input frame, times the ratio) takes a bounded block
// at any ratio: 2 MiB of working samples for 8 channels. A longer tail goes on over further feeds
// with the end of input; ConvFeed says so.
constexpr uint32_t kConvTailPieceFrames = 1u << 16;

// Format tags.
constexpr uint16_t kConvTagPcm = 1;             // integer PCM
constexpr uint16_t kConvTagFloat = 3;           // 32-bit IEEE float samples
constexpr uint16_t kConvTagExtensible = 0xFFFE;  // integer PCM with a speaker mask

struct ConvFormat {
  uint16_t tag;            // kConvTagFloat: float samples; any other value: integer PCM
  uint16_t channels;       // 1..8
  uint32_t sampleRate;     // frames per second, > 0
  uint16_t bitsPerSample;  // 8, 16, 20, 24 or 32 (float: 32)
  uint16_t reserved;       // never read
  uint32_t channelMask;    // speaker bits (ConvSpeakerName); 0: the default for `channels`
};

// Option flags; they act on integer PCM output of 8, 16 and 20 bits only.
// Light dither: a sum of three uniform draws, +-0.25 output steps. It stays exactly as it has been
// for the hosts that set it, but it is too small to free the error from the signal: the harmonics
// of a quiet tone stay. New callers want kConvFlagDitherTriangular.
constexpr uint32_t kConvFlagDither = 1u;
constexpr uint32_t kConvFlagShape1 = 2u;  // noise shaping, coefficient set 1 (wins over set 2)
constexpr uint32_t kConvFlagShape2 = 4u;  // noise shaping, coefficient set 2
// Triangular dither of +-1 output step (the difference of two uniform draws): the requantisation
// error becomes noise of constant power, independent of the signal, and quiet tones keep their
// level and lose their harmonics. It wins over kConvFlagDither. With noise shaping the dithered
// error is fed back, so that the shaping acts on the whole added noise.
constexpr uint32_t kConvFlagDitherTriangular = 8u;

// Channel-mixing modes (ConvOptions::mode).
constexpr uint32_t kConvModeAuto = 0;          // down-mix or steered up-mix, from the two layouts
constexpr uint32_t kConvModeRoute = 1;         // copy channels by speaker position
constexpr uint32_t kConvModeUpmix = 2;         // steered up-mix
constexpr uint32_t kConvModeUpmixCentre = 3;   // the same with a louder derived centre
constexpr uint32_t kConvModeFixed = 4;         // matrix mix: no output exceeds the loudest input
constexpr uint32_t kConvModeDownmix = 5;       // down-mix at full level, with the limiter
constexpr uint32_t kConvModeFixedCentre = 6;   // matrix mix, the centre raised where the output has none
constexpr uint32_t kConvModeDownmixAlt = 7;    // the same as 5
constexpr uint32_t kConvModeHeadphones = 8;          // virtual surround for headphones
constexpr uint32_t kConvModeHeadphonesLimited = 9;   // the same, peak-normalised, with the limiter
constexpr uint32_t kConvModeSpeakers = 10;           // virtual surround for two loudspeakers
constexpr uint32_t kConvModeSpeakersLimited = 11;    // the same, peak-normalised, with the limiter
constexpr uint32_t kConvModeSurroundFirst = 8, kConvModeSurroundLast = 11;  // virtual surround
constexpr uint32_t kConvModePickFirst = 64, kConvModePickLast = 72;  // one speaker (mode - 64) to mono

struct ConvOptions {
  uint32_t mode;     // a kConvMode* value; any other value builds no mix stage
  uint32_t quality;  // 1: long resampling filter; anything else: the short one
  uint32_t flags;    // kConvFlag* bits; other bits are ignored
};

// A block of frames. holder -> cell(s) -> sample array: the caller's input block reaches `count`
// consecutive cells (their arrays are summed by integer decoding); every other block has one.
struct ConvBuffer {
  void** holder;
  uint32_t frames;    // frames held; the caller's output block: 0 on entry, raised by ConvRead
  uint32_t capacity;  // room, in frames
  uint32_t count;     // arrays reached through holder (input blocks); 0 for the engine's own
};

static_assert(sizeof(ConvFormat) == 16 && sizeof(ConvOptions) == 12, "engine records");
static_assert(offsetof(ConvFormat, bitsPerSample) == 8 && offsetof(ConvFormat, channelMask) == 12,
              "engine records");
static_assert(offsetof(ConvBuffer, frames) == sizeof(void*) &&
                  offsetof(ConvBuffer, count) == sizeof(void*) + 8,
              "engine records");  // 16 bytes on 32-bit targets

struct ConvState;  // the engine handle; its fields are private to the engine

// Level presets (ConvOpen): 1 keeps unit gain and limits only where the mix calls for it; any other
// value lowers the input gain (2: 0.8, 3: 0.65, 4: 0.6, 5: 0.55, others 0.5) and always limits.
constexpr uint32_t kConvLevelUnity = 1;

// 0 when the engine accepts the triple, kConvRefused when not (channel counts outside 1..8, a
// width other than 8/16/20/24/32, a sample rate of 0, modes 8..11 without stereo output, modes
// 64..72 without mono output or without that speaker in the input mask). Null records are refused.
ConvResult ConvCheck(const ConvFormat* in, const ConvFormat* out, const ConvOptions* options);

// Opens a conversion and stores its handle in *handle (left untouched on failure, when nothing
// stays allocated). kConvRefused for what the check refuses, and also for what it lets through but
// no pipeline can carry: a float format of another width than 32, channel counts that differ where
// no mix stage is built, a mix stage over a mask whose bit count differs from its channel count,
// a layout pair without a down-mix matrix, and a copy by position (mode 1) or a steered up-mix
// (modes 0, 2 and 3 from two or more channels) over a mask outside the known layouts.
// kConvNeedsStage when the conversion needs a stage this build lacks; kConvTooLarge when a
// stage's state would pass kConvMaxStateBytes; kConvNoMemory.
ConvResult ConvOpen(ConvState** handle /*out*/, uint32_t levelPreset, const ConvFormat* in,
                    const ConvFormat* out, const ConvOptions* options);

// Releases everything the handle owns and sets *handle to null. A null address or handle is ignored.
ConvResult ConvClose(ConvState** handle /*in, out: null*/);

// Decodes `input` (frames in the input format) and predicts in *outFrames how many frames the
// next ConvRead can deliver. `mark` tags the block's first frame with (tagA, tagB), which ConvRead
// reports when the output reaches it. `endOfInput` asks the stages that hold frames back to let
// them go. A resampler's tail longer than kConvTailPieceFrames comes out in pieces: then the
// prediction is one piece, the stages after the resampler do not end yet, and the caller feeds
// again (no frames, with the end of input) until a feed predicts 0 frames; every caller that
// flushes may simply do so. On kConvNoMemory and kConvTooLarge the block was not taken.
ConvResult ConvFeed(ConvState* state, const ConvBuffer* input, uint32_t tagA, uint32_t tagB,
                    uint8_t mark, uint8_t endOfInput, uint64_t* outFrames /*out*/);

// Runs the stages over the fed block and encodes as many frames as `output` has room for
// (capacity - frames), appending after its frames and raising output->frames; what does not fit
// waits for the next read. When the output starts at a tagged frame, its tags go to markOut[0..1]
// (untouched otherwise); *morePending tells whether tags remain queued. On kConvNoMemory nothing
// was delivered and no frame is lost.
ConvResult ConvRead(ConvState* state, ConvBuffer* output /*in, out*/, uint32_t* markOut /*out[2]*/,
                    uint8_t* morePending /*out*/);

// Empties every buffer and history and drops the queued tags; formats and stages stay. The count
// of clipped samples starts again from 0.
ConvResult ConvReset(ConvState* state);

// Output samples clipped since the open or the latest reset: integer samples whose value, rounded
// (and dithered or shaped as the flags say), lay beyond the output's largest or smallest value
// and were set to it. Full scale is enforced where the samples are encoded, so this counts every
// overload of every stage before (mix, resampler overshoot, gain); float output is never clipped
// and counts 0. kConvBadArgument for a null handle or address.
ConvResult ConvClippedSamples(const ConvState* state, uint64_t* samples /*out*/);

// Frames of fixed delay at the start of the output: the silence that the stages put before the
// first input frame (the limiter's look-ahead), in output frames. A caller that wants the output
// aligned with its input drops that many leading frames; with end of input as many frames follow
// the last input frame.
ConvResult ConvDelayFrames(const ConvState* state, uint32_t* frames /*out*/);

// Why a conversion is refused (ConvExplain). The checks of ConvCheck and ConvOpen report these
// themselves, so the reason is the one that refused the conversion.
enum ConvReason : uint32_t {
  kConvReasonNone = 0,         // accepted
  kConvReasonNullRecord,       // a null format or options record
  kConvReasonChannels,         // a channel count outside 1..8
  kConvReasonWidth,            // a sample width other than 8, 16, 20, 24 or 32
  kConvReasonRate,             // a sample rate of 0
  kConvReasonSurroundOutput,   // modes 8..11 without stereo output
  kConvReasonPickOutput,       // modes 64..72 without mono output
  kConvReasonPickSpeaker,      // modes 64..72: that speaker is not in the input's mask
  kConvReasonFloatWidth,       // float samples of another width than 32 bits
  kConvReasonNoMixStage,       // the channel counts differ and no mix stage is built for them
  kConvReasonMaskBits,         // a mix stage over a mask whose bit count is not its channel count
  kConvReasonNoMatrix,         // no mixing matrix for this pair of layouts
  kConvReasonLimiterRate,      // the limiter cannot run at this output rate
  kConvReasonFilterSize,       // the resampling filter for these rates would pass its size limit
  kConvReasonUnknownLayout,    // a copy by position or a steered up-mix over a mask that is no known layout
  kConvReasonMixRate,          // the mix stage's delay lines at this rate would pass the block limit
  kConvReasonNeedsStage,       // a stage this build lacks (kConvNeedsStage)
  kConvReasonNoMemory,         // memory ran short while opening (kConvNoMemory)
  kConvReasonTooLarge,         // a buffer of the conversion would pass the block limit (kConvTooLarge)
  kConvReasonCount
};

// Opens and closes a handle as ConvOpen does, and returns what ConvOpen returns; *reason tells
// why (kConvReasonNone when it opened) and *text says so in a short English sentence (static).
// kConvBadArgument, with nothing stored, when `reason` or `text` is null.
ConvResult ConvExplain(uint32_t levelPreset, const ConvFormat* in, const ConvFormat* out, const ConvOptions* options,
                       ConvReason* reason /*out*/, const char** text /*out*/);

// Routine tables: "x87" (every sum of the arithmetic in extended precision), "sse", "avx" and
// "avx512" (its vector forms; avx512 in 64-bit builds only). An open takes the processor test's answer unless a table is forced, and the handle
// keeps the table it was opened with, with the coding loops that go with it, for its whole life.

// Makes every later open in this process take the table `name`; null returns to the processor
// test. kConvRefused for an unknown name and kConvNoTable for a table that this processor or system
// cannot run; the choice stays as it was then.
ConvResult ConvForceTable(const char* name);
// The name of the table that the handle was opened with (static text).
ConvResult ConvTableName(const ConvState* state, const char** name /*out*/);

// Speakers and layouts. Masks use the speaker bits of the standard extensible wave format.

// The short name of mask bit `bit` (0 for 0x1): "FL", "FR", "FC", "LFE", "BL", "BR", "FLC", "FRC",
// "BC", "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"; kConvRefused for bits 18 and up.
ConvResult ConvSpeakerName(uint32_t bit, const char** name /*out*/);
// The layouts that the engine knows, one per index from 0 on (its mask, its common name such as
// "5.1", and a second name or null); kConvRefused past the last. Mask 0 (no speakers) is not listed.
ConvResult ConvLayout(uint32_t index, uint32_t* mask /*out*/, const char** name /*out*/,
                      const char** alias /*out*/);
// The mask that ConvOpen puts in place of a zero mask for `channels` (six and eight channels: the
// layouts with LFE); kConvRefused for counts outside 1..8.
ConvResult ConvDefaultLayout(uint16_t channels, uint32_t* mask /*out*/);

// One-byte boolean: whether the processor reports, and the system runs, every instruction set in
// `mask` (processor identification feature bits: 0x800000 MMX, 0x2000000 SSE, 0x4000000 SSE2;
// other bits are ignored; 0 answers true). The processor test behind it runs once per process,
// at the first open or call; no later call changes a signal disposition.
uint8_t CpuHasFeatures(uint32_t mask);

// The engine's memory: blocks of count x size bytes starting on a 16-byte boundary, or null (also
// when count x size overflows). None of them clears memory.
void* ConvAlloc(size_t count, size_t size);
void ConvFree(void* block);  // null is ignored
// A new block holding the first min(oldCount, newCount) elements of `block`, which is released;
// null on failure, and `block` then stays as it was. A null `block` is allowed.
void* ConvResize(void* block, size_t oldCount, size_t newCount, size_t size);
