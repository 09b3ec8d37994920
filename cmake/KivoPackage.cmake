# The Debian package that scripts/package builds: the "kivo" install component (the program, its desktop entry,
# icon and licence notes) and nothing else, so that the local account service, tests and benchmarks never ship
# even where they are built in the same tree.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Kivo)
set(CPACK_PACKAGE_CONTACT "Kivo developers <dev@kivo.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "notes, links, files, pictures and voice clips between your own devices")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
Kivo keeps what you type, drop or record in channels on your own disk and moves it between your own devices on
the local network: paired by a code both sides compare, over TLS, with deliveries that wait for devices that are
away.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://kivo.app)
set(CPACK_DEBIAN_PACKAGE_SECTION net)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kivo)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# kivo_<version>_<arch>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Folders in the package are 0755 whatever the umask of the machine that builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The libraries the binary links come from dpkg-shlibdeps. What it loads only at run time is named here; the
# same packages are in scripts/setup, which is where a new QML import or plugin is added first.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(kivo_runtime_depends
  # the QML modules the window imports, and the ones they import in turn
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qtquick
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-shapes qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel
  qml6-module-qt-labs-qmlmodels qml6-module-qt5compat-graphicaleffects qml6-module-qtmultimedia
  # voice clips through Qt Multimedia: AAC encoder and decoder (bad), MP4 muxer (good), microphone input (pulseaudio)
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-pulseaudio)
list(JOIN kivo_runtime_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Without a keychain the session is kept in a private file; without these the Chinese interface still works, with
# Qt's own buttons in English and Chinese text in whatever font the system has; without the GTK theme plugin the
# file pickers are Qt's own instead of the desktop's.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "gnome-keyring, qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk, qt6-gtk-platformtheme")

include(CPack)
