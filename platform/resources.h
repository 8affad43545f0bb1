// The resources of the module that holds this code: the plug-in library, or a test program that
// links the plug-in's code. On Windows they are the module's own resources (the resource script
// ui/rawconv.rc); elsewhere the same script's custom resources and string table, embedded at
// build time (portable/resource_table.h).
#pragma once

#include <cstddef>
#include <string>

namespace platform {

struct ResourceBytes {
  const unsigned char* data = nullptr;
  std::size_t size = 0;  // the resource's length; it has no end marker
};

// Finds the resource of type `type` (a type name such as "NLSDATA") and number `id`. The bytes
// stay valid while the module is loaded. False when there is none (or `type` or `out` is null).
bool FindModuleResource(const char* type, unsigned id, ResourceBytes* out);

// Loads entry `id` of the module's string table; false when the table has no such entry, or it is
// empty.
bool LoadModuleString(unsigned id, std::string* text);

}  // namespace platform
