# What the C library's Debian packages take from the build (scripts/library-debs makes them from
# the install of the component "library"): their control fields, copyright file and lintian's
# overrides, filled in with the version, the maintainer and the licences of rfa's own package.
if(WIN32 OR NOT TARGET pellmor)
  return()
endif()
find_program(PELLMOR_DPKG dpkg)
if(PELLMOR_DPKG)
  execute_process(COMMAND ${PELLMOR_DPKG} --print-architecture OUTPUT_VARIABLE PELLMOR_DEB_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
  set(PELLMOR_DEB_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(PELLMOR_LIBRARY_PACKAGING ${PROJECT_BINARY_DIR}/packaging/library)
# Debian's multiarch folder, where scripts/library-debs puts the library.
set(PELLMOR_DEB_LIBDIR usr/lib)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(PELLMOR_DEB_LIBDIR usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
# Wherever it is installed (the .debs, the tarball, a component's install), the library carries
# the notice of the C++ run-time linked into it.
set(PELLMOR_RUNTIME_CARRIER libpellmor.so.${PROJECT_VERSION})
configure_file(${PELLMOR_PACKAGING}/debian/copyright.in ${PELLMOR_LIBRARY_PACKAGING}/copyright @ONLY)
install(FILES ${PELLMOR_LIBRARY_PACKAGING}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libpellmor
        COMPONENT library EXCLUDE_FROM_ALL)
foreach(file IN ITEMS libpellmor1.control libpellmor-dev.control libpellmor1.lintian-overrides)
  configure_file(${PELLMOR_PACKAGING}/debian/library/${file}.in ${PELLMOR_LIBRARY_PACKAGING}/${file}
                 @ONLY)
endforeach()
