// rawconv._rawconv: the engine for numpy arrays. The package's public calls (rawconv/__init__.py)
// check and shape their arguments and come here for the names people type (shared with the other
// front ends) and for the conversion itself, which runs without the interpreter lock.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "frontend/names.h"
#include "python/src/array_conversion.h"

namespace py = pybind11;

namespace rawconv {
namespace python {
namespace {

const char* SampleName(Samples s) {
  switch (s) {
    case Samples::kU8: return "uint8";
    case Samples::kI16: return "int16";
    case Samples::kI32: return "int32";
    case Samples::kF32: return "float32";
    case Samples::kF64: return "float64";
  }
  return "";
}

Samples SamplesOf(const std::string& name, const char* what) {
  Samples s;
  if (!ParseSamples(name, &s)) {
    throw py::type_error(std::string(what) + ": rawconv takes float32, float64, int16, int32 or uint8 samples, not " +
                         name);
  }
  return s;
}

uint32_t Mask(const std::string& text, const char* what) {
  uint32_t mask = 0;
  if (!text.empty() && !ParseMask(text, &mask)) {
    throw py::value_error(std::string("unknown ") + what + " '" + text +
                          "' (a layout name such as 5.1 or stereo, or a speaker mask such as 0x3F)");
  }
  return mask;
}

uint16_t Channels(long long count) { return uint16_t(count < 0 ? 0 : count > 0xFFFF ? 0xFFFF : count); }

// One open conversion. Its calls release the interpreter lock while they work and take the
// object's own lock, so that two threads sharing one object wait for each other instead of
// corrupting it.
class Conversion {
 public:
  Conversion(uint32_t inRate, uint32_t outRate, long long inChannels, const std::string& dtype,
             long long outChannels, const std::string& outDtype, unsigned bits, const std::string& inLayout,
             const std::string& layout, const std::string& mode, const std::string& quality, bool dither,
             unsigned shape, uint32_t level) {
    Request r;
    r.inRate = inRate;
    r.outRate = outRate;
    r.in = SamplesOf(dtype, "dtype");
    r.out = SamplesOf(outDtype, "out_dtype");
    r.outBits = uint16_t(bits);
    if (r.out == Samples::kI32 && bits != 20 && bits != 24 && bits != 32) {
      throw py::value_error("int32 output holds 20, 24 or 32-bit samples, not " + std::to_string(bits) + "-bit ones");
    }
    r.inChannels = Channels(inChannels);
    r.inMask = Mask(inLayout, "in_layout");
    // An array says nothing of its speakers: it has the standard layout of its count, also for
    // the checks that look at the input's speakers (a pick of one of them).
    if (inLayout.empty()) ConvDefaultLayout(r.inChannels, &r.inMask);
    r.outMask = Mask(layout, "layout");
    // Without a count the output takes the layout's, else the input's; without a layout the
    // layout stays where the count stays, and a new count gets the standard layout for it.
    r.outChannels = outChannels >= 0 ? Channels(outChannels)
                    : !layout.empty() && r.outMask ? uint16_t(__builtin_popcount(r.outMask))
                                                   : r.inChannels;
    if (layout.empty() && r.outChannels == r.inChannels) r.outMask = r.inMask;
    if (!ParseMode(mode, &r.options.mode)) {
      throw py::value_error("unknown mode '" + mode + "' (rawconv.modes() lists them)");
    }
    if (!ParseQuality(quality, &r.options.quality)) {
      throw py::value_error("unknown quality '" + quality + "': 'normal' (or 'HQ') or 'high' (or 'VHQ')");
    }
    if (shape > 2) throw py::value_error("shape must be None, 1 or 2, not " + std::to_string(shape));
    // Dither is the triangular form, as rawconv's --dither.
    r.options.flags = CodingFlags(dither ? kDitherTriangular : kDitherNone, shape);
    r.level = level;
    std::string error;
    ConvResult code;
    {
      py::gil_scoped_release unlocked;  // the filter design of an odd rate pair takes a while
      code = conversion_.Open(r, &error);
    }
    if (code == kConvNoMemory) throw std::bad_alloc();
    if (code != kConvOk) throw py::value_error(error);
  }

  // x: (frames, channels), C-contiguous, of the input's samples in native byte order.
  py::array Process(const py::array& x, bool last) {
    const Request& r = conversion_.request();
    if (x.ndim() != 2) throw py::value_error("a chunk must be 2-D (frames, channels)");
    if (x.shape(1) != r.inChannels) {
      throw py::value_error("a chunk of " + std::to_string(x.shape(1)) + " channels for a conversion of " +
                            std::to_string(r.inChannels));
    }
    const char kind = x.dtype().kind();
    const size_t size = size_t(x.itemsize());
    const bool matches = (kind == 'f' && ((r.in == Samples::kF32 && size == 4) || (r.in == Samples::kF64 && size == 8))) ||
                         (kind == 'i' && ((r.in == Samples::kI16 && size == 2) || (r.in == Samples::kI32 && size == 4))) ||
                         (kind == 'u' && r.in == Samples::kU8 && size == 1);
    if (!matches) {
      throw py::type_error(std::string("a chunk of ") + std::string(py::str(x.dtype())) + " samples for a conversion of " +
                           SampleName(r.in) + " ones");
    }
    const char order = x.dtype().attr("byteorder").cast<std::string>()[0];
    if (order == '>') throw py::type_error("samples must be in the machine's byte order");
    const py::array input = py::array::ensure(x, py::array::c_style);
    if (!input) throw py::error_already_set();
    const uint64_t frames = uint64_t(input.shape(0));
    auto out = std::make_unique<std::vector<uint8_t>>();
    std::string error;
    ConvResult code = kConvOk;
    bool ended;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> hold(lock_);
      ended = ended_;
      if (!ended) code = conversion_.Process(input.data(), frames, last, out.get(), &error);
      ended_ = ended || (code == kConvOk && last);
    }
    if (ended) throw py::value_error("the stream has ended (last=True); reset or clear it to start a new one");
    if (code == kConvNoMemory) throw std::bad_alloc();
    if (code != kConvOk) throw std::runtime_error(error);
    const size_t element = ElementBytes(r.out);
    const py::ssize_t channels = r.outChannels, outFrames = py::ssize_t(out->size() / (element * channels));
    std::vector<uint8_t>* bytes = out.release();
    const py::capsule owner(bytes, [](void* p) { delete static_cast<std::vector<uint8_t>*>(p); });
    return py::array(py::dtype(SampleName(r.out)), {outFrames, channels},
                     {py::ssize_t(element) * channels, py::ssize_t(element)}, bytes->data(), owner);
  }

  uint64_t Pending() {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> hold(lock_);
    return conversion_.Pending();
  }

  void Reset() {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> hold(lock_);
    conversion_.Reset();
    ended_ = false;
  }

  int OutChannels() const { return conversion_.request().outChannels; }
  int InChannels() const { return conversion_.request().inChannels; }
  std::string InDtype() const { return SampleName(conversion_.request().in); }
  std::string OutDtype() const { return SampleName(conversion_.request().out); }

 private:
  std::mutex lock_;
  ArrayConversion conversion_;
  bool ended_ = false;  // the last chunk went through: the next must follow a reset
};

std::vector<std::tuple<std::string, uint32_t, std::string>> Modes() {
  std::vector<std::tuple<std::string, uint32_t, std::string>> list;
  const char *name, *what;
  uint32_t mode;
  for (uint32_t i = 0; ModeAt(i, &name, &mode, &what); ++i) list.emplace_back(name, mode, what);
  return list;
}

std::vector<std::tuple<uint32_t, std::string>> Layouts() {
  std::vector<std::tuple<uint32_t, std::string>> list;
  const char *name, *alias;
  uint32_t mask;
  for (uint32_t i = 0; ConvLayout(i, &mask, &name, &alias) == kConvOk; ++i) list.emplace_back(mask, name);
  return list;
}

}  // namespace
}  // namespace python
}  // namespace rawconv

PYBIND11_MODULE(_rawconv, m) {
  using rawconv::python::Conversion;
  m.doc() = "The rawconv engine for numpy arrays (use the rawconv package's calls).";
  py::class_<Conversion>(m, "Conversion", "One open conversion of (frames, channels) sample arrays.")
      .def(py::init<uint32_t, uint32_t, long long, const std::string&, long long, const std::string&, unsigned,
                    const std::string&, const std::string&, const std::string&, const std::string&, bool, unsigned,
                    uint32_t>(),
           py::arg("in_rate"), py::arg("out_rate"), py::arg("in_channels"), py::arg("dtype"),
           py::arg("out_channels"), py::arg("out_dtype"), py::arg("bits"), py::arg("in_layout"),
           py::arg("layout"), py::arg("mode"), py::arg("quality"), py::arg("dither"), py::arg("shape"),
           py::arg("level"))
      .def("process", &Conversion::Process, py::arg("x"), py::arg("last"),
           "Converts a C-contiguous (frames, channels) chunk; `last` flushes the end of input.")
      .def("pending", &Conversion::Pending, "Output frames the input so far calls for that are held back.")
      .def("reset", &Conversion::Reset, "Forgets every frame held; the next chunk starts a new stream.")
      .def_property_readonly("in_channels", &Conversion::InChannels)
      .def_property_readonly("out_channels", &Conversion::OutChannels)
      .def_property_readonly("dtype", &Conversion::InDtype)
      .def_property_readonly("out_dtype", &Conversion::OutDtype);
  m.def("modes", &rawconv::python::Modes, "The mixing modes: (name, number, description) for each.");
  m.def("layouts", &rawconv::python::Layouts, "The speaker layouts the engine knows: (mask, name) for each.");
}
