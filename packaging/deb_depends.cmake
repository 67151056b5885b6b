# CPack runs this on the staged files before it packs them: the package's
# Depends from dpkg-shlibdeps, as CPack's own option would find them. That
# option also adds ldconfig calls to postinst and postrm whenever a shared
# object lies under /usr/lib, and the frei0r plug-in does; but the package
# ships no library for other programs to link, so it needs no maintainer
# scripts (and with no postrm, removing it leaves nothing behind).
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(elf_files "")
foreach(f IN LISTS staged)
  file(READ "${f}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    list(APPEND elf_files "${f}")
  endif()
endforeach()
if(elf_files)
  # dpkg-shlibdeps wants to run beside a debian/control.
  set(work "${CPACK_TEMPORARY_DIRECTORY}/../deb_depends")
  file(REMOVE_RECURSE "${work}")
  file(WRITE "${work}/debian/control" "")
  execute_process(COMMAND dpkg-shlibdeps -O ${elf_files}
                  WORKING_DIRECTORY "${work}"
                  RESULT_VARIABLE status
                  OUTPUT_VARIABLE shlibs OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_VARIABLE messages)
  file(REMOVE_RECURSE "${work}")
  # Its one expected warning is that the files are not under debian/PACKAGE/.
  if(NOT status EQUAL 0 OR NOT shlibs MATCHES "^shlibs:Depends=.")
    message(FATAL_ERROR "dpkg-shlibdeps failed (${status}):\n${messages}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" depends "${shlibs}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
endif()
