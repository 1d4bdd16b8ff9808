# Run by cpack after each generator (CPACK_POST_BUILD_SCRIPTS): each zip and tarball that it has
# just made is rewritten so that its bytes depend on its content alone (the order of the members,
# their owners and dates), which CPack's own archives do not promise.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.(zip|tar\\.gz)$")
    continue()
  endif()
  if(NOT CPACK_PELLMOR_PYTHON)
    message(FATAL_ERROR "${package}: no Python to put its members in order (install python3)")
  endif()
  execute_process(
    COMMAND ${CPACK_PELLMOR_PYTHON} ${CPACK_PELLMOR_NORMALIZE_ARCHIVE} ${package}
            "$ENV{SOURCE_DATE_EPOCH}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${package}: could not be put in order (${result})")
  endif()
endforeach()
