/*
 * Binds each decode loop to its matching encode loop and selects a pair at run time.
 */
#include "engine/coding/pcm_rows.h"

#include "platform/cpu.h"

const ConvCodingRows kCodingRowsSse2 = {ConvDecodeRow_sse2, ConvEncodeRow_sse2};
const ConvCodingRows kCodingRowsAvx = {ConvDecodeRow_avx, ConvEncodeRow_avx};

const ConvCodingRows* ConvChooseCodingRows() {
  // Without this test, AVX instructions could fault as illegal.
  return platform::CpuHasAvxFma() ? &kCodingRowsAvx : &kCodingRowsSse2;
}

const ConvCodingRows* ConvBaselineCodingRows() { return &kCodingRowsSse2; }
