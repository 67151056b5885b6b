# CPack runs this on the staged files before it packs them: strip leaves the
# .comment section that the C runtime's start files bring in; take it out of
# every ELF file, as Debian's own packaging does.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(f IN LISTS staged)
  file(READ "${f}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${CPACK_SORV_OBJCOPY}" --remove-section=.comment "${f}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
