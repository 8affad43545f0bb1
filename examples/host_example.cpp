// A minimal audio host of the rawconv plug-in: it loads the library, creates a converter for a
// WAV file's format and the rate asked for, converts the file block by block and releases
// everything, as any host does. Its output is byte for byte what `rawconv --host` writes.
//
//   host_example LIBRARY INPUT.wav RATE OUTPUT.wav
//   c++ -std=c++17 -I PREFIX/include host_example.cpp -ldl -o host_example
//
// It needs nothing but <rawconv/interfaces.h> and the system's loader (dlopen here; a Windows host
// does the same with LoadLibrary and GetProcAddress). The WAV handling is the least that serves:
// integer PCM with a "fmt " chunk of 16 bytes, or the extensible form for a speaker mask.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <rawconv/interfaces.h>

namespace {

// The host context: the plug-in asks it, through QueryInterface, for its services. This one
// offers ICapabilityQuery and grants capability 1: formats with a speaker mask. It lives as long
// as the program, so its reference count is a formality.
struct HostContext final : IHostContext, ICapabilityQuery {
  RcResult RC_CALL QueryInterface(const RcGuid* iid, void** out) override {
    if (!out) return kInvalidArg;
    *out = nullptr;
    if (SameGuid(*iid, IID_IUnknown)) *out = static_cast<IHostContext*>(this);
    else if (SameGuid(*iid, IID_ICapabilityQuery)) *out = static_cast<ICapabilityQuery*>(this);
    else return kNoInterface;
    return kOk;
  }
  uint32_t RC_CALL AddRef() override { return 1; }
  uint32_t RC_CALL Release() override { return 1; }
  RcBool RC_CALL HasCapability(uint32_t capability) override { return capability == 1; }
  RcBool RC_CALL HasCapabilityValue(uint32_t, uint32_t) override { return 0; }
};

uint32_t Get(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}
void Put(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

int FrameBytes(const PcmFormat& f) { return f.channels * (f.bitsPerSample == 20 ? 3 : f.bitsPerSample / 8); }

// Reads a WAV file: its format and its samples. False when it is none that this example reads.
bool ReadWav(const char* path, PcmFormat* format, std::vector<uint8_t>* samples) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::vector<uint8_t> file;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) file.insert(file.end(), chunk, chunk + n);
  std::fclose(f);
  if (file.size() < 12 || std::memcmp(&file[0], "RIFF", 4) != 0 || std::memcmp(&file[8], "WAVE", 4) != 0) return false;
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint8_t* id = &file[at];
    const size_t size = Get(id + 4, 4), body = at + 8;
    if (body + size > file.size()) return false;
    if (std::memcmp(id, "fmt ", 4) == 0 && size >= 16) {
      const uint8_t* b = &file[body];
      const uint32_t tag = Get(b, 2);
      format->channels = int32_t(Get(b + 2, 2));
      format->sampleRate = Get(b + 4, 4);
      format->bitsPerSample = int32_t(Get(b + 14, 2));
      format->channelMask = 0;
      if (tag == 0xFFFE && size >= 40) {
        format->bitsPerSample = int32_t(Get(b + 18, 2));  // the valid bits: 20 in a 24-bit container
        format->channelMask = Get(b + 20, 4);
      } else if (tag != 1) {
        return false;
      }
      haveFormat = true;
    } else if (std::memcmp(id, "data", 4) == 0 && haveFormat) {
      samples->assign(file.begin() + long(body), file.begin() + long(body + size));
      return true;
    }
    at = body + size + (size & 1);
  }
  return false;
}

// Writes a WAV file: the plain 16-byte format for one or two channels of whole bytes, else the
// extensible form with the mask.
bool WriteWav(const char* path, const PcmFormat& format, const std::vector<uint8_t>& samples) {
  const int container = format.bitsPerSample == 20 ? 24 : format.bitsPerSample;
  const bool extensible = format.channels > 2 || container != format.bitsPerSample ||
                          (format.channelMask != 0 && format.channelMask != (format.channels == 1 ? 0x4u : 0x3u));
  const uint32_t fmtSize = extensible ? 40 : 16, dataSize = uint32_t(samples.size());
  std::vector<uint8_t> h;
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  Put(&h, 4 + 8 + fmtSize + 8 + dataSize + (dataSize & 1), 4);
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put(&h, fmtSize, 4);
  Put(&h, extensible ? 0xFFFE : 1, 2);
  Put(&h, uint32_t(format.channels), 2);
  Put(&h, format.sampleRate, 4);
  Put(&h, format.sampleRate * uint32_t(FrameBytes(format)), 4);
  Put(&h, uint32_t(FrameBytes(format)), 2);
  Put(&h, uint32_t(container), 2);
  if (extensible) {
    Put(&h, 22, 2);
    Put(&h, uint32_t(format.bitsPerSample), 2);
    Put(&h, format.channelMask, 4);
    const uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    h.insert(h.end(), pcm, pcm + 16);
  }
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  Put(&h, dataSize, 4);
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size() &&
            std::fwrite(samples.data(), 1, samples.size(), f) == samples.size() &&
            ((dataSize & 1) == 0 || std::fputc(0, f) == 0);
  return std::fclose(f) == 0 && ok;
}

int Fail(const char* what) {
  std::fprintf(stderr, "host_example: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return Fail("usage: host_example LIBRARY INPUT.wav RATE OUTPUT.wav");
  PcmFormat in{}, out{};
  std::vector<uint8_t> input, output;
  if (!ReadWav(argv[2], &in, &input)) return Fail("cannot read the input as integer PCM WAV");
  out = in;
  out.sampleRate = uint32_t(std::strtoul(argv[3], nullptr, 10));

  // 1. Load the library and fetch the plug-in object (one reference, ours).
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) return Fail(dlerror());
  auto getObject = reinterpret_cast<GetPrimaryAudioObjectFn>(dlsym(library, kExportGetPrimaryAudioObject));
  IAudioPlugin* plugin = nullptr;
  if (!getObject || !getObject(&plugin) || !plugin) return Fail("no plug-in object");

  // 2. Hand it the host context, then ask for its converter factory.
  static HostContext context;
  plugin->LoadSettings(&context, 0);
  void* factoryPointer = nullptr;
  if (plugin->QueryInterface(&IID_IConvertorFactory, &factoryPointer) != kOk) return Fail("no factory");
  auto* factory = static_cast<IConvertorFactory*>(factoryPointer);

  // 3. A converter for the pair. An error object comes only for a channel count outside 1..8;
  //    its message is empty by contract, so the code is what a host shows.
  IConvertor* converter = nullptr;
  IConvertorError* error = nullptr;
  if (!factory->CreateConverter(&in, &out, &converter, &error)) {
    if (error) std::fprintf(stderr, "host_example: error 0x%08X\n", unsigned(error->GetCode())), error->Release();
    return Fail("the plug-in refuses this pair of formats");
  }

  // 4. Blocks of 4096 frames, in order. False without an error object is a block that yields no
  //    output yet: it was taken in, so go on feeding. There is no call for the end of the input.
  const size_t block = size_t(4096) * size_t(FrameBytes(in));
  for (size_t at = 0; at < input.size(); at += block) {
    const size_t bytes = input.size() - at < block ? input.size() - at : block;
    error = nullptr;
    if (converter->Process(&input[at], int32_t(bytes), &error)) {
      const auto* data = static_cast<const uint8_t*>(converter->GetOutputData());
      output.insert(output.end(), data, data + converter->GetOutputSize());
    } else if (error) {
      std::fprintf(stderr, "host_example: error 0x%08X\n", unsigned(error->GetCode()));
      error->Release();
      return Fail("the conversion failed");
    }
  }

  // 5. Release what we hold; unload only when the library says that it may go.
  converter->Release();
  factory->Release();
  plugin->Release();
  auto ready = reinterpret_cast<ReadyToFinishFn>(dlsym(library, kExportReadyToFinish));
  if (ready && ready() == 1) dlclose(library);
  if (!WriteWav(argv[4], out, output)) return Fail("cannot write the output");
  return 0;
}
