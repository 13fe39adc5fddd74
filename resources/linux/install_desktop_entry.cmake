# At install time: writes the desktop entry with the path of the program under the prefix it is
# installed to. Set by the caller: ZB_DESKTOP_IN (the template), ZB_BINDIR and ZB_DATADIR (as
# configured: relative to the prefix, or absolute).
foreach(dir BINDIR DATADIR)
  if(IS_ABSOLUTE "${ZB_${dir}}")
    set(zb_${dir} "${ZB_${dir}}")
  else()
    set(zb_${dir} "${CMAKE_INSTALL_PREFIX}/${ZB_${dir}}")
  endif()
endforeach()
set(ZB_DESKTOP_EXEC "${zb_BINDIR}/zanbaruq")
# Exec= takes a path that needs no quoting; a folder with reserved characters is refused rather
# than quoted by hand.
if(ZB_DESKTOP_EXEC MATCHES "[] \t\n\"'\\\\<>~|&;$*?#()`%[]")
  message(FATAL_ERROR "The program's path has characters a desktop entry would need quoted: ${ZB_DESKTOP_EXEC}")
endif()
file(READ "${ZB_DESKTOP_IN}" zb_entry)
string(CONFIGURE "${zb_entry}" zb_entry @ONLY)
set(zb_path "$ENV{DESTDIR}${zb_DATADIR}/applications/zanbaruq.desktop")
message(STATUS "Installing: ${zb_path}")
file(WRITE "${zb_path}" "${zb_entry}")
file(CHMOD "${zb_path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${zb_path}")
