# Read by cpack before it packs: a Debian package installs under /usr, never /usr/local.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "A Debian package installs under /usr: configure with -DCMAKE_INSTALL_PREFIX=/usr "
                      "(scripts/build-deb does), not ${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
