# `make install PREFIX=...`: the tool, the plug-in library, the engine library with its header and
# a pkg-config file for it. Linux only; the DLL is copied by hand into a host's plug-in folder.
include(GNUInstallDirs)
set_target_properties(rawconv_engine PROPERTIES OUTPUT_NAME rawconv-engine)
set_target_properties(rawconv_platform_cpu PROPERTIES OUTPUT_NAME rawconv-cpu)
install(TARGETS rawconv LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS rawconv_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS rawconv_engine rawconv_platform_cpu ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/engine/conv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rawconv)
configure_file(${CMAKE_CURRENT_LIST_DIR}/rawconv-engine.pc.in ${CMAKE_BINARY_DIR}/rawconv-engine.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/rawconv-engine.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The public header beside the products in dist/.
if(RAWCONV_DIST_DIR)
  file(COPY ${PROJECT_SOURCE_DIR}/engine/conv.h DESTINATION ${RAWCONV_DIST_DIR}/include/rawconv)
endif()
