# Include roots, one per source folder. A target reaches "engine/..." only
# through the engine's root, "host/..." only through the host's, and so on:
# each root is a directory in the build tree holding a single link named after
# its folder, so a library that exports its root exports nothing else, and an
# engine file that includes host/ or cli/ does not compile.

# The root that holds only FOLDER, in OUT.
function(sorv_folder_root folder out)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${folder})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# sorv_include_folders(TARGET PUBLIC|PRIVATE|INTERFACE FOLDER...)
function(sorv_include_folders target scope)
  foreach(folder IN LISTS ARGN)
    sorv_folder_root(${folder} root)
    target_include_directories(${target} ${scope} ${root})
  endforeach()
endfunction()
