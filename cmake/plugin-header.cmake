# The plug-in's header as a host includes it, <rawconv/interfaces.h>: plugin/interfaces.h with the
# calling conventions of platform/abi.h put in place of its include, so that it needs nothing else.
# Written at configure time into the build's include/ folder (rewritten only when it changes).
set(_itf ${PROJECT_SOURCE_DIR}/plugin/interfaces.h)
set(_abi ${PROJECT_SOURCE_DIR}/platform/abi.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_itf} ${_abi})
file(READ ${_itf} _header)
file(READ ${_abi} _conventions)
string(REPLACE "#pragma once\n" "" _conventions "${_conventions}")
string(REPLACE "#include \"platform/abi.h\"\n" "${_conventions}" _header "${_header}")
if(_header MATCHES "#include \"")
  message(FATAL_ERROR "plugin/interfaces.h includes a header of the tree besides platform/abi.h")
endif()
set(RAWCONV_PLUGIN_HEADER_DIR ${CMAKE_BINARY_DIR}/include)
file(CONFIGURE OUTPUT ${RAWCONV_PLUGIN_HEADER_DIR}/rawconv/interfaces.h CONTENT "${_header}" @ONLY)
