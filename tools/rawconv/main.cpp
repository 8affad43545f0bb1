// rawconv: converts audio files through the conversion engine, or through the plug-in library as
// an audio host does (--host).
#include <cstdio>
#include <string>

#include "tools/rawconv/batch.h"
#include "tools/rawconv/convert.h"
#include "tools/rawconv/convert_file.h"
#include "tools/rawconv/temp_file.h"
#include "frontend/names.h"

int main(int argc, char** argv) {
  using namespace rawconv;
  Options o;
  std::string error;
  if (!ParseOptions(argc, argv, &o, &error)) {
    std::fprintf(stderr, "rawconv: %s\nTry 'rawconv --help'.\n", error.c_str());
    return kExitUsage;
  }
  if (o.help) return std::fputs(kUsage, stdout), std::fputs(("\n" + ModeHelp()).c_str(), stdout), kExitOk;
  if (o.version) return std::puts("rawconv " RAWCONV_VERSION), kExitOk;
  RemoveTempFilesOnInterrupt();
  if (!o.inputs.empty()) return RunBatch(o);
  return ConvertFile(o).exit;
}
