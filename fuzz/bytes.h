// The fuzz targets' view of their input: numbers taken from the front, 0 once it runs out, so
// that every input means something and a seed written by hand reads as it was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

namespace fuzz {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  uint8_t U8() { return p_ < end_ ? *p_++ : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
  uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
  // Up to n bytes, as they are; the count actually taken goes to *taken.
  const uint8_t* Take(size_t n, size_t* taken) {
    const uint8_t* at = p_;
    *taken = n < left() ? n : left();
    p_ += *taken;
    return at;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// A broken promise of the code under test: reported, then the fuzzer stops on the abort.
#define FUZZ_CHECK(cond)                                                          \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

}  // namespace fuzz
