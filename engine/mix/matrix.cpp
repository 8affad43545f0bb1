#include "engine/mix/matrix.h"

#include "engine/conv.h"

bool ConvMatrixLoad(ConvMixMatrix* mixer, uint32_t inputs, uint32_t outputs, const float* matrix) {
  ConvMatrixFree(mixer);
  float* store = static_cast<float*>(ConvAlloc(inputs * outputs, sizeof(float)));
  if (!store) return false;
  mixer->coefficients = store;
  mixer->inputs = static_cast<uint16_t>(inputs);
  mixer->outputs = static_cast<uint16_t>(outputs);
  ConvMatrixTranspose(mixer, matrix);
  return true;
}

void ConvMatrixTranspose(ConvMixMatrix* mixer, const float* matrix) {
  const uint32_t inputs = mixer->inputs, outputs = mixer->outputs;
  for (uint32_t i = 0; i < inputs; ++i) {
    for (uint32_t j = 0; j < outputs; ++j) {
      mixer->coefficients[j * inputs + i] = matrix[i * outputs + j];
    }
  }
}

void ConvMatrixFree(ConvMixMatrix* mixer) {
  ConvFree(mixer->coefficients);
  mixer->coefficients = nullptr;
  mixer->inputs = 0;
  mixer->outputs = 0;
}

int ConvMatrixApply(const ConvMixMatrix* mixer, const float* src, float* dst, uint32_t frames) {
  const uint32_t inputs = mixer->inputs, outputs = mixer->outputs;
  for (uint32_t f = 0; f < frames; ++f) {
    const float* in = src + static_cast<size_t>(f) * inputs;
    float* out = dst + static_cast<size_t>(f) * outputs;
    for (uint32_t j = 0; j < outputs; ++j) {
      const float* w = mixer->coefficients + j * inputs;
      float sum = 0.0f;
      for (uint32_t i = 0; i < inputs; ++i) {
        // The product of two floats is exact in long double (48 of 64 bits); the sum is rounded
        // to float once per term, so the result does not depend on the compiler's choices.
        sum = static_cast<float>(sum + static_cast<long double>(w[i]) * in[i]);
      }
      out[j] = sum;
    }
  }
  return 1;
}
