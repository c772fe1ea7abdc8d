# `make package`: a Debian package of what `cmake --install` installs, under /usr.
set(TOLVEX_MAINTAINER "TOLVEX developers <tolvex@tolvex.org>" CACHE STRING "Maintainer named by the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvex)
set(CPACK_PACKAGE_VENDOR "TOLVEX")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-pane FTP client with a console client")
set(CPACK_PACKAGE_DESCRIPTION "TOLVEX shows one FTP server above and this machine below: browse
the server, download and upload files and whole folder trees, resume broken
transfers, rename and delete, and keep sites with their passwords in the
desktop's password store, or encrypted where none runs. tolvex-cli puts the same engine on the console, for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLVEX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TOLVEX_HOMEPAGE}")
# The libraries' packages by name, as dpkg-shlibdeps finds them in the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no library dependency names them: the window needs a display plug-in,
# at least one font (or every glyph is a box), the hicolor theme that its icon joins, and the
# library through which the password store is reached.
if(TOLVEX_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "qt6-qpa-plugins, fonts-dejavu-core | fonts-freefont-ttf | fonts-liberation2, hicolor-icon-theme, libsecret-1-0")
endif()

include(CPack)
