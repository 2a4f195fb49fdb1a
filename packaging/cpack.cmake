# The Debian package, made by `cpack -G DEB` (scripts/package.sh) from the
# install rules: ttr-control_<version>_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TTR_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${TTR_DEVELOPER}")
set(CPACK_PACKAGE_CONTACT "${TTR_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "commissioning tool for the TTR solid-state relay module on RS-485")
set(CPACK_PACKAGE_DESCRIPTION [=[
A desktop tool with a Russian-language window for commissioning and watching
a solid-state relay module (TTR) that answers as a Modbus RTU slave on an
RS-485 bus: automatic search of the module's line settings and address,
identification, register reads, power channel switching, parameters, line
settings, periodic polling and a log of every frame in hexadecimal.

The package also holds ttr-sim, a simulated module on a pseudo-terminal, for
training and for trying the tool without a device.]=])

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TTR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TTR_HOMEPAGE}")
# The libraries come from dpkg-shlibdeps. Qt's platform and image plugins are
# in libqt6gui6, which it finds through libQt6Gui.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Arial's metric twin and the emoji of the log; Russian texts of Qt's own
# dialog buttons. The window works without them, only looks worse.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, fonts-noto-color-emoji, qt6-translations-l10n")

include(CPack)
