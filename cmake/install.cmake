# `make install PREFIX=...`: the tool with its manual page and shell completions, the plug-in
# library with its header for hosts and a host example, the engine library with its header and a
# pkg-config file for it. Linux only; the DLL is copied by hand into a host's plug-in folder.
include(GNUInstallDirs)
set_target_properties(rawconv_engine PROPERTIES OUTPUT_NAME rawconv-engine)
set_target_properties(rawconv_platform_cpu PROPERTIES OUTPUT_NAME rawconv-cpu)
install(TARGETS rawconv LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS rawconv_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS rawconv_engine rawconv_platform_cpu ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/engine/conv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rawconv)
install(FILES ${RAWCONV_PLUGIN_HEADER_DIR}/rawconv/interfaces.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rawconv)
install(FILES ${PROJECT_SOURCE_DIR}/examples/host_example.cpp DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/tools/rawconv/rawconv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/tools/rawconv/completion/rawconv.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME rawconv)
install(FILES ${PROJECT_SOURCE_DIR}/tools/rawconv/completion/_rawconv
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
configure_file(${CMAKE_CURRENT_LIST_DIR}/rawconv-engine.pc.in ${CMAKE_BINARY_DIR}/rawconv-engine.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/rawconv-engine.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The public header beside the products in dist/.
if(RAWCONV_DIST_DIR)
  file(COPY ${PROJECT_SOURCE_DIR}/engine/conv.h ${RAWCONV_PLUGIN_HEADER_DIR}/rawconv/interfaces.h
       DESTINATION ${RAWCONV_DIST_DIR}/include/rawconv)
endif()
