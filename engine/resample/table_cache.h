// Designed coefficient tables, shared: every handle whose filter has the same shape (rates,
// quality) reads the one table that the first of them designed. A table is immutable once
// published, reference-counted by the handles that hold it, and released with the last of them.
// Safe to call from several threads at once.
#pragma once

#include "engine/resample/design.h"

struct ConvSharedTable;

// The table for `shape`: the one that open handles share, else a new one designed now. Its rows
// (ConvTableFloats(shape) floats, 64-byte aligned) go to *coefs. Null when memory is short.
const ConvSharedTable* ConvAcquireTable(const ConvResampleShape& shape, const float** coefs);
// Gives back one reference; the last frees the table. Null does nothing.
void ConvReleaseTable(const ConvSharedTable* table);
