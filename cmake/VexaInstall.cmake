# cmake --install: the program folder <prefix>/lib/vexa/ holds the programs and the libraries they
# link or load, side by side as in build/bin/ (the kernel loads its engine and the client its
# plug-in from their own folder; the runtime search path is $ORIGIN). <prefix>/bin/ links to the
# programs a user runs; <prefix>/share/vexa/ holds the version; the systemd user unit goes where
# the user's service manager looks for units of that prefix (<prefix>/share/systemd/user/:
# ~/.local/share/systemd/user/ for ~/.local, /usr/local/share/systemd/user/ for /usr/local).
# Every file installed, the links and the unit included, is listed in install_manifest.txt.
set(VEXA_INSTALL_PROGRAM_DIR lib/vexa)
set(VEXA_INSTALL_UNIT_DIR share/systemd/user)
set(VEXA_INSTALL_PROGRAMS VexaKernel VexaInstall VexaPlayer VexaClient VexaUpdateSign)
set(VEXA_INSTALL_LIBRARIES VexaKernelX VXPush VexaSystem Nexlet BrixLib WebDialog)

install(TARGETS ${VEXA_INSTALL_PROGRAMS} ${VEXA_INSTALL_LIBRARIES}
        RUNTIME DESTINATION ${VEXA_INSTALL_PROGRAM_DIR}
        LIBRARY DESTINATION ${VEXA_INSTALL_PROGRAM_DIR})

# Relative links, so that a staged install (DESTDIR) can be moved. They are made in the build
# folder and installed as links (install(FILES) keeps a link a link), which puts them in the
# manifest.
set(links)
foreach(program ${VEXA_INSTALL_PROGRAMS})
  set(link ${CMAKE_BINARY_DIR}/install-links/${program})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
  file(CREATE_LINK ../${VEXA_INSTALL_PROGRAM_DIR}/${program} ${link} SYMBOLIC)
  list(APPEND links ${link})
endforeach()
install(FILES ${links} DESTINATION bin)

file(WRITE ${CMAKE_BINARY_DIR}/VERSION "${PROJECT_VERSION}\n")
install(FILES ${CMAKE_BINARY_DIR}/VERSION DESTINATION share/vexa)

# The unit names the program folder of the prefix given at install time, so it is written then
# (into the build folder) and installed from there with file(INSTALL), which honours DESTDIR and
# records it in the manifest.
install(CODE "
  set(VEXA_VERSION \"${PROJECT_VERSION}\")
  set(VEXA_PROGRAM_DIR \"\${CMAKE_INSTALL_PREFIX}/${VEXA_INSTALL_PROGRAM_DIR}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/dist/vexa-kernel.service.in\" \"${CMAKE_BINARY_DIR}/dist/vexa-kernel.service\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${VEXA_INSTALL_UNIT_DIR}\" TYPE FILE
       FILES \"${CMAKE_BINARY_DIR}/dist/vexa-kernel.service\")")
