# korvana_embed_files(OUT <cpp> NAMESPACE <ns> BASE <dir> FILES <rel>...)
# Generates a C++ source that holds the files back to back in one byte block, with a
# table of their relative paths, offsets and sizes, so they travel inside the program image.
function(korvana_embed_files)
  cmake_parse_arguments(E "" "OUT;NAMESPACE;BASE" "FILES" ${ARGN})
  set(deps)
  foreach(f IN LISTS E_FILES)
    list(APPEND deps ${E_BASE}/${f})
  endforeach()
  add_custom_command(
    OUTPUT ${E_OUT}
    COMMAND ${CMAKE_COMMAND} -DOUT=${E_OUT} -DNAMESPACE=${E_NAMESPACE} -DBASE=${E_BASE}
            "-DFILES=${E_FILES}" -P ${PROJECT_SOURCE_DIR}/cmake/embed_files_run.cmake
    DEPENDS ${deps} ${PROJECT_SOURCE_DIR}/cmake/embed_files_run.cmake
    COMMENT "Embedding ${E_NAMESPACE} files"
    VERBATIM)
endfunction()
