// Batch mode: several inputs (or folders' trees with -R) converted into one output folder, several
// files at once on threads of this process, with one line per failed file, a progress line on a
// terminal and a summary at the end. Also -i over several inputs.
#pragma once

#include <string>

#include "tools/rawconv/options.h"

namespace rawconv {

// Runs o.inputs; the exit status: 0 when every file converted (or was skipped), 2 when any failed.
int RunBatch(const Options& o);

// The output of an input file at `relative` (its name, or its path under the folder given): the
// same path under `folder`, with the extension `type` (-t) when given, else the input's.
std::string BatchOutputName(const std::string& folder, const std::string& relative, const std::string& type);

// Whether a file found in a folder's tree is taken as audio input: by its extension.
bool LooksLikeAudio(const std::string& name);

}  // namespace rawconv
