# What a Linux installation holds and the Debian package made of it (./run package):
# the programs in /usr/bin, the window's desktop entry and icon, the README and its docs, the
# copyright and changelog Debian wants beside it, and an example udev rule. The version is the
# project's.
include(GNUInstallDirs)

set(VEXOR_PACKAGE_MAINTAINER "vexor developers <vexor@example.org>"
    CACHE STRING "The Debian package's maintainer, as \"Name <address>\"")

# vexor-sim goes too: with it a line station checks its ports, its permissions and a packed
# image with no device at hand, as the README's demo does.
install(TARGETS Prg_Vexor vexor-station vexor-flash vexor-pack vexor-sim
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vexor.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vexor.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/60-vexor.rules DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# vexor-records, for the machine that gathers the stations' records, and the records' schema.
install(TARGETS vexor-records RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manuals the README links to, with the records' schema and the pictures, beside it as in the
# source tree, so its links work in the installed copy too.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.json" PATTERN "*.png")

# Manual pages: the command-line programs' are made from their own --help and --version by
# help2man, so they cannot drift from the usage texts; the windows' are written by hand (they open
# a window before they read a word, and say what they do in it). Made where help2man is installed
# (./run package installs it).
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(man_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging/man)
  set(man_pages)
  foreach(program IN ITEMS Prg_Vexor vexor-station)
    add_custom_command(
      OUTPUT ${man_dir}/${program}.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/man/${program}.1 > ${man_dir}/${program}.1.gz
      DEPENDS ${CMAKE_CURRENT_LIST_DIR}/man/${program}.1
      VERBATIM)
    list(APPEND man_pages ${man_dir}/${program}.1.gz)
  endforeach()
  foreach(page IN ITEMS
          "vexor-flash|load the firmware image into devices on serial ports"
          "vexor-pack|make one-file updaters and image files"
          "vexor-sim|play the device on a pseudo-terminal"
          "vexor-records|load stations' update records into a database and tell the yield")
    string(REPLACE "|" ";" page "${page}")
    list(GET page 0 program)
    list(GET page 1 summary)
    add_custom_command(
      OUTPUT ${man_dir}/${program}.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${HELP2MAN} --no-info --no-discard-stderr
              --name=${summary} --output=${man_dir}/${program}.1 $<TARGET_FILE:${program}>
      COMMAND gzip -9n -f ${man_dir}/${program}.1
      DEPENDS ${program}
      VERBATIM)
    list(APPEND man_pages ${man_dir}/${program}.1.gz)
  endforeach()
  add_custom_target(vexor_man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual pages (./run package installs it)")
endif()
# Completion for bash: options from the programs' own --help, ports and files where they go.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/completions/vexor-flash
              ${CMAKE_CURRENT_LIST_DIR}/completions/vexor-pack
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)

# Debian wants the changelog compressed, with no name or time stamp in the gzip header, so the
# same sources make the same package.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
               @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nf ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog -c >
          ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(vexor_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "${VEXOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEXOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vexor_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps; Qt's platform plugins, which the
# window loads at run time, are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for USB RFID devices on a serial port")
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Loads a firmware image into a USB RFID device that shows up as a serial
port. The image travels appended to the updater itself, so one file is
both the tool and the image.
.
The package holds the updater's window (Prg_Vexor), the line station's
window for many devices at once on a fixture (vexor-station), vexor-flash
for the command line and production lines (several devices at once),
vexor-pack, which makes one-file updaters and image files, vexor-sim, a
simulated device on a pseudo-terminal for trying a station without
hardware, and vexor-records, which loads the stations' records into
SQLite or PostgreSQL and tells the yield.")
include(CPack)
