# At install time: refuses to install under a prefix other than the one configured, since the
# program built for that one looks for its tools in ZB_TOOL_DIR (compiled in) and the system
# bus's activation file names the sleep keeper there. Set by the caller: ZB_CONFIGURED_PREFIX, ZB_TOOL_DIR.
function(zb_normal_prefix out path)
  cmake_path(ABSOLUTE_PATH path NORMALIZE)
  string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

zb_normal_prefix(zb_installing "${CMAKE_INSTALL_PREFIX}")
zb_normal_prefix(zb_configured "${ZB_CONFIGURED_PREFIX}")
if(NOT zb_installing STREQUAL zb_configured)
  message(FATAL_ERROR
    "This build was configured for the prefix ${zb_configured}: its program looks for its tools "
    "in ${ZB_TOOL_DIR}, and the system bus starts the sleep keeper there. Installing under "
    "${zb_installing} would leave them apart. Configure with -DCMAKE_INSTALL_PREFIX=${zb_installing} "
    "and build again (or name the tool folder with -DZANBARUQ_TOOL_DIR=...).")
endif()
