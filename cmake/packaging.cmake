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
  # The C++ run-time linked in: the packaged rfa needs the C library and libgcc_s alone, so one
  # binary runs on any distribution. libgcc_s, which every glibc system has, stays shared: the
  # static unwinder of this GCC calls _dl_find_object (glibc 2.35), the user's own is made for the
  # user's C library. Unused sections are dropped: the run-time's string code keeps
  # std::random_device alive otherwise, and with it arc4random (glibc 2.36).
  target_link_options(rfa PRIVATE -static-libstdc++ -Wl,--gc-sections)
  include(CheckSymbolExists)
  check_symbol_exists(__GLIBC__ features.h PELLMOR_GLIBC)
  if(PELLMOR_GLIBC AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    # The calls whose newest versions came after glibc 2.31, sent to the older versions that
    # packaging/linux/glibc_2_31.c names; threads come from libpthread.so.0 before 2.34.
    target_sources(rfa PRIVATE packaging/linux/glibc_2_31.c)
    foreach(symbol IN ITEMS __libc_start_main __libc_single_threaded pthread_create pthread_join
                            fstat fstatat)
      target_link_options(rfa PRIVATE LINKER:--wrap=${symbol})
    endforeach()
    target_link_options(rfa PRIVATE LINKER:--push-state,--no-as-needed -l:libpthread.so.0
                        LINKER:--pop-state)
  endif()
endif()

# --- install rules ---
# Folders made by the install rules get the same permissions whatever the umask of who installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(PELLMOR_MAINTAINER "the Pellmor authors <maintainers@pellmor.org>" CACHE STRING
    "Who answers for the packages: the .deb's Maintainer, its changelog and copyright file")
set(PELLMOR_HOMEPAGE "https://pellmor.org/" CACHE STRING "The project's web page (the .deb's Homepage)")
set(PELLMOR_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(PELLMOR_PACKAGING_OUTPUT ${PROJECT_BINARY_DIR}/packaging)
# The texts that the notices of both systems quote whole.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE PELLMOR_LICENCE)
file(READ ${PELLMOR_PACKAGING}/notices/gcc-runtime-library-exception-3.1.txt PELLMOR_GCC_EXCEPTION)
string(STRIP "${PELLMOR_LICENCE}" PELLMOR_LICENCE)
string(STRIP "${PELLMOR_GCC_EXCEPTION}" PELLMOR_GCC_EXCEPTION)

if(WIN32)
  # Everything side by side, as it is unzipped.
  install(TARGETS rfa RUNTIME DESTINATION .)
  if(TARGET Pellmor)
    install(TARGETS Pellmor RUNTIME DESTINATION .)
  endif()
  install(FILES README.md LICENSE CHANGELOG.md DESTINATION .)
  # The notices that the run-time libraries linked into both programs ask for.
  configure_file(${PELLMOR_PACKAGING}/windows/THIRD-PARTY-NOTICES.txt.in
                 ${PELLMOR_PACKAGING_OUTPUT}/THIRD-PARTY-NOTICES.txt @ONLY)
  install(FILES ${PELLMOR_PACKAGING_OUTPUT}/THIRD-PARTY-NOTICES.txt DESTINATION .)
  install(FILES examples/demo.rfa DESTINATION examples)
else()
  include(GNUInstallDirs)
  set(PELLMOR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/pellmor)
  install(TARGETS rfa RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Installs FILE compressed as NAME.gz, as man and Debian expect, and makes it with TARGET:
  # gzip -9n keeps no name or date inside, so the bytes depend on the content alone. Without gzip,
  # FILE as NAME.
  find_program(PELLMOR_GZIP gzip)
  function(pellmor_install_gzipped target file name destination)
    if(NOT PELLMOR_GZIP)
      add_custom_target(${target} ALL DEPENDS ${file})
      install(FILES ${file} DESTINATION ${destination} RENAME ${name})
      return()
    endif()
    set(packed ${PELLMOR_PACKAGING_OUTPUT}/gzipped/${name})
    add_custom_command(OUTPUT ${packed}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${file} ${packed}
      COMMAND ${PELLMOR_GZIP} -9nf ${packed}
      DEPENDS ${file} VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${packed}.gz)
    install(FILES ${packed}.gz DESTINATION ${destination})
  endfunction()
  # The manual page, its template filled in from rfa's option table (SYNOPSIS, OPTIONS) and the
  # version.
  set(PELLMOR_MANUAL ${PROJECT_BINARY_DIR}/manual/rfa.1)
  add_custom_command(OUTPUT ${PELLMOR_MANUAL}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/manual
    COMMAND make_manual ${PROJECT_SOURCE_DIR}/docs/rfa.1.in ${PELLMOR_MANUAL} ${PROJECT_VERSION}
    DEPENDS make_manual ${PROJECT_SOURCE_DIR}/docs/rfa.1.in VERBATIM)
  pellmor_install_gzipped(rfa_manual ${PELLMOR_MANUAL} rfa.1 ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES docs/rfa-completion.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME rfa)
  # The package's own changelog in Debian's form: the package is made here, with no Debian
  # revision, so it is a native one and the file is changelog.gz (CHANGELOG.md is the project's).
  set(PELLMOR_DEBIAN_CHANGELOG ${PELLMOR_PACKAGING_OUTPUT}/changelog)
  configure_file(${PELLMOR_PACKAGING}/debian/changelog ${PELLMOR_DEBIAN_CHANGELOG} @ONLY)
  file(STRINGS ${PELLMOR_DEBIAN_CHANGELOG} PELLMOR_DEBIAN_RELEASE LIMIT_COUNT 1)
  if(NOT PELLMOR_DEBIAN_RELEASE MATCHES "^pellmor \\(([^)]*)\\) " OR
     NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/debian/changelog: its first entry is not for version "
                        "${PROJECT_VERSION}; add one for it at the top")
  endif()
  pellmor_install_gzipped(debian_changelog ${PELLMOR_DEBIAN_CHANGELOG} changelog ${PELLMOR_DOC_DIR})
  set(PELLMOR_RUNTIME_CARRIER /usr/bin/rfa)
  configure_file(${PELLMOR_PACKAGING}/debian/copyright.in ${PELLMOR_PACKAGING_OUTPUT}/copyright @ONLY)
  install(FILES ${PELLMOR_PACKAGING_OUTPUT}/copyright DESTINATION ${PELLMOR_DOC_DIR})
  install(FILES README.md CHANGELOG.md DESTINATION ${PELLMOR_DOC_DIR})
  # What only the .deb holds, added by cmake/cpack_generators.cmake: lintian's overrides.
  set(PELLMOR_DEB_ONLY ${PELLMOR_PACKAGING_OUTPUT}/deb-only)
  configure_file(${PELLMOR_PACKAGING}/debian/lintian-overrides
                 ${PELLMOR_DEB_ONLY}/usr/share/lintian/overrides/pellmor COPYONLY)
endif()

# --- packages: pellmor-VERSION-SYSTEM.zip / .tar.gz, pellmor_VERSION_ARCH.deb ---
set(CPACK_PACKAGE_NAME pellmor)
set(CPACK_PACKAGE_VENDOR "the Pellmor authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL ${PELLMOR_HOMEPAGE})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# Stripped by the toolchain's strip, which dates a Windows program by SOURCE_DATE_EPOCH when it is
# set (make dist sets it to the last commit's time, as it does for CPack's own dates).
set(CPACK_STRIP_FILES ON)
# The zips and the tarball rewritten after CPack has made them: members in the order of their
# names, owned by root, dated SOURCE_DATE_EPOCH (packaging/normalize_archive.py).
find_program(PELLMOR_PYTHON NAMES python3 python)
set(CPACK_PELLMOR_PYTHON ${PELLMOR_PYTHON})
set(CPACK_PELLMOR_NORMALIZE_ARCHIVE ${PELLMOR_PACKAGING}/normalize_archive.py)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/normalize_packages.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_generators.cmake)
if(NOT WIN32 AND TARGET pellmor)
  set(PELLMOR_TARBALL_LIBRARY ON)
else()
  set(PELLMOR_TARBALL_LIBRARY OFF)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack_generators.cmake.in ${CPACK_PROJECT_CONFIG_FILE}
               @ONLY)
if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "browse and edit RFA archives")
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
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PELLMOR_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The Description field: the summary is its first line, the rest its body.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line tool for RFA archives")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "rfa lists, extracts, inserts, removes and verifies the members of
RFA archives (*.rfa), creates them and compacts them in place; every edit
is crash-safe. Its manual page and a bash completion of its commands,
options and member names come with it.")
  # The dependencies as dpkg-shlibdeps reads them from the binary: the C library and libgcc_s.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
include(CPack)
