# libpellmor: the C library that other programs link (include/pellmor/pellmor.h). A shared
# library that exports its pellmor_ calls and nothing else: libpellmor.so.1 with pellmor.pc on
# Linux, pellmor.dll with its import library on Windows. The engine is linked in whole, and on
# Linux the C++ run-time too, so the library needs nothing but the C library of the system.
# Sanitizer and fuzz builds leave it out: their run-time libraries must load before any other.
if(PELLMOR_SANITIZE OR PELLMOR_FUZZ)
  return()
endif()

set_target_properties(pellmor_support pellmor_engine PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_library(pellmor SHARED src/lib/pellmor.cpp src/lib/scratch_file.cpp)
target_include_directories(pellmor PUBLIC include PRIVATE src)
target_link_libraries(pellmor PRIVATE pellmor_engine pellmor_build_options)
target_compile_definitions(pellmor PRIVATE PELLMOR_BUILDING_LIBRARY
                           PELLMOR_VERSION="${PROJECT_VERSION}")
set_target_properties(pellmor PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
                      VISIBILITY_INLINES_HIDDEN ON)
if(WIN32)
  # pellmor.dll and libpellmor.dll.a, as MinGW names an import library.
  set_target_properties(pellmor PROPERTIES PREFIX "")
else()
  set_target_properties(pellmor PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 1
                        LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/lib/pellmor.map)
  target_link_options(pellmor PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/src/lib/pellmor.map
                      -Wl,--no-undefined -static-libstdc++ -Wl,--gc-sections)
  # As the packaged rfa (cmake/packaging.cmake): it loads on glibc 2.31 and later. libgcc_s stays
  # shared (its static unwinder calls _dl_find_object, glibc 2.35); unused sections go (they keep
  # arc4random, glibc 2.36, alive); the calls whose newest versions came after 2.31 are sent to
  # the older ones in packaging/linux/glibc_2_31.c, threads from libpthread.so.0 before 2.34.
  include(CheckSymbolExists)
  check_symbol_exists(__GLIBC__ features.h PELLMOR_GLIBC)
  if(PELLMOR_GLIBC AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64" AND
     CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_library(pellmor_library_glibc OBJECT packaging/linux/glibc_2_31.c)
    target_compile_definitions(pellmor_library_glibc PRIVATE PELLMOR_SHARED_LIBRARY)
    target_link_libraries(pellmor_library_glibc PRIVATE pellmor_build_options)
    set_target_properties(pellmor_library_glibc PROPERTIES POSITION_INDEPENDENT_CODE ON
                          C_VISIBILITY_PRESET hidden)
    target_sources(pellmor PRIVATE $<TARGET_OBJECTS:pellmor_library_glibc>)
    foreach(symbol IN ITEMS __libc_single_threaded pthread_create pthread_join pthread_detach
                            pthread_once pthread_key_create __pthread_key_create pthread_key_delete
                            pthread_getspecific pthread_setspecific fstat fstatat)
      target_link_options(pellmor PRIVATE LINKER:--wrap=${symbol})
    endforeach()
    target_link_options(pellmor PRIVATE LINKER:--push-state,--no-as-needed -l:libpthread.so.0
                        LINKER:--pop-state)
  endif()
endif()

# The C test of every call, linked against the library as a program of its own would be; on
# Windows it runs under Wine beside pellmor.dll (make test-wine).
if(PELLMOR_TESTS)
  add_executable(c_api_test tests/lib/c_api_test.c)
  target_link_libraries(c_api_test PRIVATE pellmor)
  if(WIN32)
    target_link_options(c_api_test PRIVATE -static)
    add_custom_command(TARGET c_api_test POST_BUILD COMMAND ${CMAKE_COMMAND} -E copy_if_different
                       $<TARGET_FILE:pellmor> $<TARGET_FILE_DIR:c_api_test>)
  else()
    add_test(NAME c_api_test COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && \"$0\" \"$1\""
             $<TARGET_FILE:c_api_test> ${PROJECT_BINARY_DIR}/c_api_test.scratch)
    add_test(NAME c_api_exports COMMAND ${PROJECT_SOURCE_DIR}/tests/lib/exports.sh
             $<TARGET_FILE:pellmor>)
  endif()
endif()

if(WIN32)
  install(TARGETS pellmor RUNTIME DESTINATION . ARCHIVE DESTINATION .)
  install(FILES include/pellmor/pellmor.h DESTINATION .)
else()
  # On Linux a component of its own, outside the full install that the tarball and the .deb of
  # rfa are made from: `cmake --install BUILD --component library` installs it, the wheel
  # carries it.
  include(GNUInstallDirs)
  install(TARGETS pellmor LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
          EXCLUDE_FROM_ALL)
  install(FILES include/pellmor/pellmor.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pellmor
          COMPONENT library EXCLUDE_FROM_ALL)
  # Relative to where it is installed, so that an unpacked tarball works as it stands.
  file(RELATIVE_PATH PELLMOR_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
       ${CMAKE_INSTALL_PREFIX})
  configure_file(${PROJECT_SOURCE_DIR}/src/lib/pellmor.pc.in ${PROJECT_BINARY_DIR}/pellmor.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pellmor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT library EXCLUDE_FROM_ALL)
endif()
