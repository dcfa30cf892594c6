# Run by cpack on the staged files before it packs them.
set(stage ${CPACK_TEMPORARY_INSTALL_DIRECTORY})

# A package's commands, menu entry and manual belong under /usr, where a
# source install puts them under PELMAR_SYSTEM_DIR (/usr/local by default).
set(from ${stage}${CPACK_PELMAR_SYSTEM_DIR})
if(NOT CPACK_PELMAR_SYSTEM_DIR STREQUAL "/usr" AND IS_DIRECTORY ${from})
  file(GLOB entries RELATIVE ${from} ${from}/*)
  file(MAKE_DIRECTORY ${stage}/usr)
  foreach(entry ${entries})
    file(RENAME ${from}/${entry} ${stage}/usr/${entry})
  endforeach()
  file(GLOB left ${from}/*)
  if(NOT left)
    file(REMOVE_RECURSE ${from})
  endif()
endif()

# The programs are copied from the build tree with their debugging symbols;
# the package ships them stripped.
find_program(strip_program strip REQUIRED)
file(GLOB_RECURSE files ${stage}${CPACK_PACKAGING_INSTALL_PREFIX}/*)
foreach(f ${files})
  if(NOT IS_SYMLINK ${f})
    file(READ ${f} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      execute_process(COMMAND ${strip_program} --strip-unneeded --remove-section=.comment ${f}
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endif()
endforeach()
