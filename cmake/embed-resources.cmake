# cmake -DSCRIPT=<file.rc> -DSEARCH=<dir;dir> -DOUTPUT=<file.cpp> -P embed-resources.cmake
#
# Embeds the custom resources, the string table and the dialogs of a resource script, for systems
# without resource sections (platform/portable/resource_table.h). It reads these forms of line:
#   <number> <TYPE> "<file>"        a custom resource; the file is looked up in SEARCH
#   <number> "<text>"               a string-table entry, between STRINGTABLE's BEGIN and END
#   <number> DIALOGEX x, y, cx, cy  a dialog, then STYLE <number>, CAPTION "<text>", FONT <points>,
#                                   "<face>", and between
#                                   BEGIN and END one control per line: COMBOBOX, EDITTEXT,
#                                   PUSHBUTTON, DEFPUSHBUTTON, GROUPBOX, LTEXT or CONTROL with the
#                                   resource compiler's arguments, styles as names joined by '|'
# Everything else (includes, comments, fonts) is left to the Windows resource compiler.
file(STRINGS ${SCRIPT} lines)
set(keywords DIALOG DIALOGEX MENU MENUEX ICON BITMAP CURSOR FONT VERSIONINFO ACCELERATORS
             STRINGTABLE STYLE CAPTION)
set(resources "")
set(strings "")
set(blobs "")
set(in_strings OFF)
set(count 0)
set(dialogs "")
set(controls "")
set(dialog "")  # the number of the dialog being read, while in one
set(in_controls OFF)

# Style names the dialogs may use, with the values of the Windows headers.
set(style_WS_CHILD 0x40000000)
set(style_WS_VISIBLE 0x10000000)
set(style_WS_TABSTOP 0x00010000)
set(style_WS_GROUP 0x00020000)
set(style_WS_VSCROLL 0x00200000)
set(style_WS_BORDER 0x00800000)
set(style_CBS_DROPDOWNLIST 0x0003)
set(style_BS_PUSHBUTTON 0x0000)
set(style_BS_DEFPUSHBUTTON 0x0001)
set(style_BS_AUTORADIOBUTTON 0x0009)
set(style_BS_GROUPBOX 0x0007)
set(style_ES_LEFT 0x0000)
set(style_ES_AUTOHSCROLL 0x0080)
set(style_SS_LEFT 0x0000)
set(style_UDS_SETBUDDYINT 0x0002)
set(style_UDS_ALIGNRIGHT 0x0004)
set(style_UDS_AUTOBUDDY 0x0010)
# Class and default style of each control statement (every control is a visible child).
set(kind_COMBOBOX "COMBOBOX;WS_TABSTOP")
set(kind_EDITTEXT "EDIT;ES_LEFT|WS_BORDER|WS_TABSTOP")
set(kind_PUSHBUTTON "BUTTON;BS_PUSHBUTTON|WS_TABSTOP")
set(kind_DEFPUSHBUTTON "BUTTON;BS_DEFPUSHBUTTON|WS_TABSTOP")
set(kind_GROUPBOX "BUTTON;BS_GROUPBOX")
set(kind_LTEXT "STATIC;SS_LEFT|WS_GROUP")

# style_value(<out> "<A | B | 0x10>"): the value of a style expression, as a number.
function(style_value out expression)
  string(REPLACE "|" ";" names "${expression}")
  set(value 0)
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    if(name MATCHES "^(0x[0-9A-Fa-f]+|[0-9]+)$")
      math(EXPR value "${value} | ${name}")
    elseif(DEFINED style_${name})
      math(EXPR value "${value} | ${style_${name}}")
    else()
      message(FATAL_ERROR "${SCRIPT}: unknown style ${name}")
    endif()
  endforeach()
  math(EXPR value "${value}" OUTPUT_FORMAT HEXADECIMAL)
  set(${out} ${value} PARENT_SCOPE)
endfunction()

foreach(line IN LISTS lines)
  if(dialog AND NOT in_controls AND line MATCHES "^[ \t]*STYLE[ \t]+(.*)$")
    style_value(dialog_style "${CMAKE_MATCH_1}")
  elseif(dialog AND NOT in_controls AND line MATCHES "^[ \t]*CAPTION[ \t]+\"([^\"]*)\"")
    set(dialog_caption "${CMAKE_MATCH_1}")
  elseif(dialog AND NOT in_controls AND line MATCHES "^[ \t]*FONT[ \t]+([0-9]+)[ \t]*,[ \t]*\"([^\"]*)\"")
    set(dialog_font "${CMAKE_MATCH_1}, \"${CMAKE_MATCH_2}\"")
  elseif(dialog AND NOT in_controls AND line MATCHES "^[ \t]*BEGIN")
    set(in_controls ON)
    set(controls_count 0)
  elseif(dialog AND in_controls AND line MATCHES "^[ \t]*END")
    string(APPEND dialogs "    {${dialog}, \"${dialog_caption}\", ${dialog_style}, ${dialog_size}, ${dialog_font}, kDialog${dialog}Controls, ${controls_count}},\n")
    set(controls "${controls}};\n")
    set(dialog "")
    set(in_controls OFF)
  elseif(dialog AND in_controls AND line MATCHES "^[ \t]*([A-Z]+)[ \t]+(.*)$")
    set(kind ${CMAKE_MATCH_1})
    set(rest "${CMAKE_MATCH_2}")
    set(text "")
    if(rest MATCHES "^\"([^\"]*)\"[ \t]*,(.*)$")
      set(text "${CMAKE_MATCH_1}")
      set(rest "${CMAKE_MATCH_2}")
    endif()
    string(REPLACE "," ";" args "${rest}")
    set(fields "")
    foreach(a IN LISTS args)
      string(STRIP "${a}" a)
      list(APPEND fields "${a}")
    endforeach()
    if(kind STREQUAL "CONTROL")
      # CONTROL "text", id, "class", style, x, y, cx, cy
      list(GET fields 0 id)
      list(GET fields 1 class)
      string(REPLACE "\"" "" class "${class}")
      list(GET fields 2 given)
      list(SUBLIST fields 3 4 rect)
      set(defaults "WS_CHILD|WS_VISIBLE")
    elseif(DEFINED kind_${kind})
      # KIND ["text",] id, x, y, cx, cy[, style]
      list(GET kind_${kind} 0 class)
      list(GET kind_${kind} 1 defaults)
      set(defaults "WS_CHILD|WS_VISIBLE|${defaults}")
      list(GET fields 0 id)
      list(SUBLIST fields 1 4 rect)
      list(LENGTH fields n)
      set(given 0)
      if(n GREATER 5)
        list(GET fields 5 given)
      endif()
    else()
      message(FATAL_ERROR "${SCRIPT}: unknown control ${kind}")
    endif()
    style_value(style "${defaults}|${given}")
    string(REPLACE ";" ", " rect "${rect}")
    string(APPEND controls "    {\"${class}\", \"${text}\", ${id}, ${style}, ${rect}},\n")
    math(EXPR controls_count "${controls_count} + 1")
  elseif(line MATCHES "^[ \t]*([0-9]+)[ \t]+DIALOGEX[ \t]+[0-9]+[ \t]*,[ \t]*[0-9]+[ \t]*,[ \t]*([0-9]+)[ \t]*,[ \t]*([0-9]+)")
    set(dialog ${CMAKE_MATCH_1})
    set(dialog_size "${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}")
    set(dialog_style 0)
    set(dialog_caption "")
    set(dialog_font "0, \"\"")
    set(controls "${controls}const EmbeddedControl kDialog${dialog}Controls[] = {\n")
  elseif(line MATCHES "^[ \t]*STRINGTABLE")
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
if(NOT dialogs)
  set(dialogs "    {0, \"\", 0, 0, 0, 0, \"\", nullptr, 0},\n")
endif()
file(WRITE ${OUTPUT}.new
"// Generated from ${SCRIPT} by cmake/embed-resources.cmake; do not edit.
#include \"platform/portable/resource_table.h\"

namespace platform {
namespace {
${blobs}${controls}}  // namespace

const EmbeddedResource kEmbeddedResources[] = {
${resources}};
const std::size_t kEmbeddedResourceCount = sizeof kEmbeddedResources / sizeof kEmbeddedResources[0];
const EmbeddedString kEmbeddedStrings[] = {
${strings}};
const std::size_t kEmbeddedStringCount = sizeof kEmbeddedStrings / sizeof kEmbeddedStrings[0];
const EmbeddedDialog kEmbeddedDialogs[] = {
${dialogs}};
const std::size_t kEmbeddedDialogCount = sizeof kEmbeddedDialogs / sizeof kEmbeddedDialogs[0];

}  // namespace platform
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
