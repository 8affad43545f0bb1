// Compile-time checks of the records and interfaces that cross the host boundary: sizes and
// offsets. The slot order and the place of each interface in the object are proven by tests/e2e.
#include <cstddef>

#include "plugin/interfaces.h"
#include "plugin/plugin_object.h"

static_assert(sizeof(RcBool) == 1 && sizeof(bool) == 1, "booleans are one byte");
static_assert(sizeof(RcGuid) == 16, "identifiers are 16 bytes");
static_assert(sizeof(PcmFormat) == 16 && offsetof(PcmFormat, sampleRate) == 0 &&
                  offsetof(PcmFormat, bitsPerSample) == 4 && offsetof(PcmFormat, channels) == 8 &&
                  offsetof(PcmFormat, channelMask) == 12,
              "host format record");
// An interface is exactly one table pointer: no data, no hidden members.
static_assert(sizeof(IRcUnknown) == sizeof(void*) && sizeof(IAudioPlugin) == sizeof(void*) &&
                  sizeof(IConvertor) == sizeof(void*) && sizeof(IConvertorError) == sizeof(void*),
              "interfaces hold only their table pointer");
// Room for the six interface tables, at least.
static_assert(sizeof(CConvertorPlugin) >= 6 * sizeof(void*), "six interface tables");
