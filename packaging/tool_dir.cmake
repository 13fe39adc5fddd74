# The folder of the helper tools, and the guard that keeps the installed program and its tools
# together. The installed program has this folder compiled in and the polkit action names the
# pmset in it, so the tools must land exactly there.
#
# ZANBARUQ_TOOL_DIR left empty means <prefix>/libexec/zanbaruq of the prefix configured now:
# it follows a changed CMAKE_INSTALL_PREFIX at the next configure. `cmake --install --prefix P`
# with another prefix is then refused, rather than put the tools where the program never looks.
# A folder named explicitly (absolute) stays put whatever the prefix.

set(zb_tool_dir_help "Folder of the caffeinate, pmset and osascript tools (empty: <prefix>/libexec/zanbaruq)")

# A build tree configured before the folder followed the prefix holds the default of its first
# prefix as if it had been chosen: give it up, so that the folder follows from now on.
get_property(zb_old_help CACHE ZANBARUQ_TOOL_DIR PROPERTY HELPSTRING)
if(zb_old_help STREQUAL "Folder holding the caffeinate, pmset and osascript tools"
   AND "$CACHE{ZANBARUQ_TOOL_DIR}" MATCHES "/${CMAKE_INSTALL_LIBEXECDIR}/zanbaruq$")
  set_property(CACHE ZANBARUQ_TOOL_DIR PROPERTY VALUE "")
endif()
set(ZANBARUQ_TOOL_DIR "" CACHE PATH "${zb_tool_dir_help}")
set_property(CACHE ZANBARUQ_TOOL_DIR PROPERTY HELPSTRING "${zb_tool_dir_help}")

set(zb_chosen_tool_dir "$CACHE{ZANBARUQ_TOOL_DIR}")
if(zb_chosen_tool_dir STREQUAL "")
  set(zb_tool_dir_follows_prefix TRUE)
  set(zb_tool_dir "${CMAKE_INSTALL_FULL_LIBEXECDIR}/zanbaruq")
elseif(IS_ABSOLUTE "${zb_chosen_tool_dir}")
  set(zb_tool_dir_follows_prefix FALSE)
  set(zb_tool_dir "${zb_chosen_tool_dir}")
else()
  message(FATAL_ERROR "ZANBARUQ_TOOL_DIR must be an absolute folder, or empty for <prefix>/libexec/zanbaruq: "
                      "${zb_chosen_tool_dir}")
endif()
cmake_path(NORMAL_PATH zb_tool_dir)
string(REGEX REPLACE "(.)/$" "\\1" zb_tool_dir "${zb_tool_dir}")

# From here on ${ZANBARUQ_TOOL_DIR} is the folder in effect (a normal variable over the cache
# entry, which keeps what was chosen).
set(ZANBARUQ_TOOL_DIR "${zb_tool_dir}")
message(STATUS "Tool folder of the installed program: ${ZANBARUQ_TOOL_DIR}")

# Runs before any file is installed (install rules run in the order they were declared).
if(zb_tool_dir_follows_prefix AND NOT APPLE)
  install(CODE "set(ZB_CONFIGURED_PREFIX [[${CMAKE_INSTALL_PREFIX}]])
set(ZB_TOOL_DIR [[${ZANBARUQ_TOOL_DIR}]])
include([[${CMAKE_CURRENT_LIST_DIR}/check_install_prefix.cmake]])")
endif()
