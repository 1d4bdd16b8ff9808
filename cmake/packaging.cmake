# The release: the version resources and the manifest of the Windows programs, the install rules,
# and the packages that CPack makes from them: a zip of both programs for Windows, a tarball and a
# .deb of rfa for Linux. `cmake --install BUILD --prefix DIR` installs the same files anywhere.

# The version resources carry the licence's own copyright line.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE PELLMOR_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
set(PELLMOR_VERSION_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/resources/version.h.in ${PELLMOR_VERSION_DIR}/version.h @ONLY)

set(PELLMOR_RESOURCE_DIR ${PROJECT_SOURCE_DIR}/resources)
set(PELLMOR_VERSION_RESOURCE ${PELLMOR_RESOURCE_DIR}/version_info.rc
    ${PELLMOR_RESOURCE_DIR}/pellmor.manifest ${PELLMOR_VERSION_DIR}/version.h)

if(WIN32)
  enable_language(RC)
  target_sources(rfa PRIVATE ${PELLMOR_RESOURCE_DIR}/rfa.rc)
  target_include_directories(rfa PRIVATE ${PELLMOR_RESOURCE_DIR} ${PELLMOR_VERSION_DIR})
  set_source_files_properties(${PELLMOR_RESOURCE_DIR}/rfa.rc PROPERTIES OBJECT_DEPENDS
    "${PELLMOR_VERSION_RESOURCE}")
  # Pellmor.exe's resource script, compiled in src/ui, includes the same version resource.
  if(TARGET pellmor_resources)
    target_include_directories(pellmor_resources PRIVATE ${PELLMOR_VERSION_DIR})
    set_property(SOURCE ${PELLMOR_RESOURCE_DIR}/pellmor.rc DIRECTORY ${PROJECT_SOURCE_DIR}/src/ui
      APPEND PROPERTY OBJECT_DEPENDS "${PELLMOR_VERSION_RESOURCE}")
  endif()
  # The test that reads both programs' resources back, under Wine.
  if(PELLMOR_TESTS)
    add_subdirectory(tests/package)
  endif()
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT PELLMOR_SANITIZE AND NOT PELLMOR_FUZZ)
  # The C++ run-time linked in: the packaged rfa needs nothing but the C library, so one binary
  # runs on any distribution with a glibc as recent as the build machine's.
  target_link_options(rfa PRIVATE -static-libstdc++ -static-libgcc)
endif()

# --- install rules ---
if(WIN32)
  # Everything side by side, as it is unzipped.
  install(TARGETS rfa RUNTIME DESTINATION .)
  if(TARGET Pellmor)
    install(TARGETS Pellmor RUNTIME DESTINATION .)
  endif()
  install(FILES README.md LICENSE CHANGELOG.md DESTINATION .)
  install(FILES examples/demo.rfa DESTINATION examples)
else()
  include(GNUInstallDirs)
  set(PELLMOR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/pellmor)
  install(TARGETS rfa RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual page, its template filled in from rfa's option table (SYNOPSIS, OPTIONS) and the
  # version, installed compressed as man and Debian expect.
  set(PELLMOR_MANUAL ${PROJECT_BINARY_DIR}/manual/rfa.1)
  add_custom_command(OUTPUT ${PELLMOR_MANUAL}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/manual
    COMMAND make_manual ${PROJECT_SOURCE_DIR}/docs/rfa.1.in ${PELLMOR_MANUAL} ${PROJECT_VERSION}
    DEPENDS make_manual ${PROJECT_SOURCE_DIR}/docs/rfa.1.in VERBATIM)
  set(PELLMOR_INSTALLED_MANUAL ${PELLMOR_MANUAL})
  find_program(PELLMOR_GZIP gzip)
  if(PELLMOR_GZIP)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/rfa.1.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PELLMOR_MANUAL} ${PROJECT_BINARY_DIR}/rfa.1
      COMMAND ${PELLMOR_GZIP} -9nf ${PROJECT_BINARY_DIR}/rfa.1
      DEPENDS ${PELLMOR_MANUAL} VERBATIM)
    set(PELLMOR_INSTALLED_MANUAL ${PROJECT_BINARY_DIR}/rfa.1.gz)
  endif()
  add_custom_target(rfa_manual ALL DEPENDS ${PELLMOR_INSTALLED_MANUAL})
  install(FILES ${PELLMOR_INSTALLED_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES docs/rfa-completion.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME rfa)
  install(FILES LICENSE DESTINATION ${PELLMOR_DOC_DIR} RENAME copyright)
  install(FILES README.md CHANGELOG.md DESTINATION ${PELLMOR_DOC_DIR})
endif()

# --- packages: pellmor-VERSION-SYSTEM.zip / .tar.gz, pellmor_VERSION_ARCH.deb ---
set(CPACK_PACKAGE_NAME pellmor)
set(CPACK_PACKAGE_VENDOR "the Pellmor authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "browse and edit RFA archives")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  # Explorer's "Extract All" makes the folder itself.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR TGZ DEB)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_SYSTEM_NAME)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the Pellmor authors")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "command-line tool for RFA archives
rfa lists, extracts, inserts, removes and verifies the members of RFA
archives (*.rfa) and compacts them in place; every edit is crash-safe.")
  # The dependencies as dpkg-shlibdeps reads them from the binary: the C library alone.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
include(CPack)
