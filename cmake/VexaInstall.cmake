# cmake --install: the program folder <prefix>/lib/vexa/ holds the programs and the libraries they
# link or load, side by side as in build/bin/ (the kernel loads its engine and the client its
# plug-in from their own folder; the runtime search path is $ORIGIN). <prefix>/bin/ links to the
# programs a user runs; <prefix>/share/vexa/ holds the version and a sample systemd user unit.
set(VEXA_INSTALL_PROGRAM_DIR lib/vexa)
set(VEXA_INSTALL_PROGRAMS VexaKernel VexaInstall VexaPlayer VexaClient VexaUpdateSign)
set(VEXA_INSTALL_LIBRARIES VexaKernelX VXPush VexaSystem Nexlet BrixLib WebDialog)

install(TARGETS ${VEXA_INSTALL_PROGRAMS} ${VEXA_INSTALL_LIBRARIES}
        RUNTIME DESTINATION ${VEXA_INSTALL_PROGRAM_DIR}
        LIBRARY DESTINATION ${VEXA_INSTALL_PROGRAM_DIR})

# Relative links, so that a staged install (DESTDIR) can be moved.
foreach(program ${VEXA_INSTALL_PROGRAMS})
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\")
    message(STATUS \"Installing: \${link}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK \"../${VEXA_INSTALL_PROGRAM_DIR}/${program}\" \"\${link}\" SYMBOLIC)")
endforeach()

file(WRITE ${CMAKE_BINARY_DIR}/VERSION "${PROJECT_VERSION}\n")
install(FILES ${CMAKE_BINARY_DIR}/VERSION DESTINATION share/vexa)

# The unit names the program folder of the prefix given at install time.
install(CODE "
  set(VEXA_VERSION \"${PROJECT_VERSION}\")
  set(VEXA_PROGRAM_DIR \"\${CMAKE_INSTALL_PREFIX}/${VEXA_INSTALL_PROGRAM_DIR}\")
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/vexa/vexa-kernel.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/dist/vexa-kernel.service.in\" \"\${unit}\" @ONLY)")
