# cmake -DSCRIPT=<file.rc> -DSEARCH=<dir;dir> -DOUTPUT=<file.cpp> -P embed-resources.cmake
#
# Embeds the custom resources and the string table of a resource script, for systems without
# resource sections (platform/portable/resource_table.h). It reads two forms of line:
#   <number> <TYPE> "<file>"        a custom resource; the file is looked up in SEARCH
#   <number> "<text>"               a string-table entry, between STRINGTABLE's BEGIN and END
# Everything else (dialogs, includes, comments) is left to the Windows resource compiler.
file(STRINGS ${SCRIPT} lines)
set(keywords DIALOG DIALOGEX MENU MENUEX ICON BITMAP CURSOR FONT VERSIONINFO ACCELERATORS
             STRINGTABLE STYLE CAPTION)
set(resources "")
set(strings "")
set(blobs "")
set(in_strings OFF)
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*STRINGTABLE")
    set(in_strings ON)
  elseif(in_strings AND line MATCHES "^[ \t]*END")
    set(in_strings OFF)
  elseif(in_strings AND line MATCHES "^[ \t]*([0-9]+)[ \t]*,?[ \t]*\"([^\"\\\\]*)\"[ \t]*$")
    string(APPEND strings "    {${CMAKE_MATCH_1}, \"${CMAKE_MATCH_2}\"},\n")
  elseif(NOT in_strings AND line MATCHES "^[ \t]*([0-9]+)[ \t]+([A-Z_][A-Z0-9_]*)[ \t]+\"([^\"]+)\"[ \t]*$")
    set(id ${CMAKE_MATCH_1})
    set(type ${CMAKE_MATCH_2})
    set(name ${CMAKE_MATCH_3})
    list(FIND keywords ${type} keyword)
    if(keyword EQUAL -1)
      set(path "")
      foreach(dir IN LISTS SEARCH)
        if(NOT path AND EXISTS ${dir}/${name})
          set(path ${dir}/${name})
        endif()
      endforeach()
      if(NOT path)
        message(FATAL_ERROR "${SCRIPT}: resource file ${name} not found in ${SEARCH}")
      endif()
      file(READ ${path} hex HEX)
      string(LENGTH "${hex}" digits)
      math(EXPR size "${digits} / 2")
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
      string(REPEAT "0x[0-9a-f][0-9a-f]," 16 row)  # CMake's expressions have no {16}
      string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")
      # One byte more than the resource, so that an empty one is still an array.
      string(APPEND blobs "const unsigned char kBlob${count}[] = {\n    ${bytes}0};\n")
      string(APPEND resources "    {\"${type}\", ${id}, kBlob${count}, ${size}},\n")
      math(EXPR count "${count} + 1")
    endif()
  endif()
endforeach()
if(NOT resources)
  set(resources "    {\"\", 0, nullptr, 0},\n")
endif()
if(NOT strings)
  set(strings "    {0, \"\"},\n")
endif()
file(WRITE ${OUTPUT}.new
"// Generated from ${SCRIPT} by cmake/embed-resources.cmake; do not edit.
#include \"platform/portable/resource_table.h\"

namespace platform {
namespace {
${blobs}}  // namespace

const EmbeddedResource kEmbeddedResources[] = {
${resources}};
const std::size_t kEmbeddedResourceCount = sizeof kEmbeddedResources / sizeof kEmbeddedResources[0];
const EmbeddedString kEmbeddedStrings[] = {
${strings}};
const std::size_t kEmbeddedStringCount = sizeof kEmbeddedStrings / sizeof kEmbeddedStrings[0];

}  // namespace platform
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
