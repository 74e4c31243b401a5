# Installing, in Debian's games layout by default: the programs and tarnlx-setup in games/, the
# content a door directory is made from in share/games/tarnlx/, the docs and manual pages; and
# the Debian package CPack builds from the same rules (make deb).
set(TARNLX_INSTALL_BINDIR games CACHE STRING "Programs, under the prefix")
set(TARNLX_INSTALL_CONTENTDIR share/games/tarnlx CACHE STRING "Shipped content, under the prefix")
set(TARNLX_INSTALL_DOCDIR share/doc/tarnlx CACHE STRING "Docs, under the prefix")
set(TARNLX_INSTALL_MANDIR share/man CACHE STRING "Manual pages, under the prefix")

# Each program that is built, looked for once the whole top-level file is read, so a program
# added after this file is included is installed too.
function(tarnlx_install_programs)
  foreach(program tarnlx lxthm rlx lxleague)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION ${TARNLX_INSTALL_BINDIR})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL tarnlx_install_programs)

# tarnlx-setup finds the content from where it is installed, so any prefix or DESTDIR works.
file(RELATIVE_PATH SETUP_TO_CONTENT /${TARNLX_INSTALL_BINDIR} /${TARNLX_INSTALL_CONTENTDIR})
configure_file(tools/setup/tarnlx-setup.in tarnlx-setup @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/tarnlx-setup DESTINATION ${TARNLX_INSTALL_BINDIR})

file(GLOB CONTENT_FILES LIST_DIRECTORIES false ${CMAKE_SOURCE_DIR}/content/*)
install(FILES ${CONTENT_FILES} DESTINATION ${TARNLX_INSTALL_CONTENTDIR})

# The package's maintainer, in its Maintainer field and its changelog: the project by default,
# with no address of its own; a packager sets "name <address>".
if(TARNLX_MAINTAINER STREQUAL "Lexigrid developers <lexigrid@example.org>")
  unset(TARNLX_MAINTAINER CACHE)  # an earlier default, with an address that was made up
endif()
set(TARNLX_MAINTAINER "Lexigrid" CACHE STRING "The package's maintainer: name <address>")

install(FILES README.md docs/reference.md DESTINATION ${TARNLX_INSTALL_DOCDIR})
# The league: how to form one, and the scores' JSON schema with a page that shows them.
install(FILES docs/league.md docs/scores.schema.json docs/scores.html
        DESTINATION ${TARNLX_INSTALL_DOCDIR})
# The MIT licence of LICENSE as Debian's machine-readable copyright file: its copyright line, and
# its text as the Expat licence's, a space before each line and "." for an empty one.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE LICENSE_TEXT)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)\n\n" LICENSE_COPYRIGHT "${LICENSE_TEXT}")
set(LICENSE_COPYRIGHT ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*Copyright [^\n]+\n\n" "" LICENSE_TEXT "${LICENSE_TEXT}")
string(STRIP "${LICENSE_TEXT}" LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" LICENSE_TEXT "${LICENSE_TEXT}")
string(REPLACE "\n" "\n " LICENSE_TEXT " ${LICENSE_TEXT}")
configure_file(cmake/debian/copyright.in debian/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright DESTINATION ${TARNLX_INSTALL_DOCDIR})
configure_file(cmake/debian/changelog.in debian/changelog @ONLY)
add_custom_command(OUTPUT changelog.gz
                   COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/debian/changelog > changelog.gz
                   DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${TARNLX_INSTALL_DOCDIR})
if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/docs/hosts)
  install(DIRECTORY docs/hosts DESTINATION ${TARNLX_INSTALL_DOCDIR})
endif()

# Manual pages go in compressed, as Debian has them; a page added later is found at the next build.
file(GLOB MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.[68])
foreach(page ${MAN_PAGES})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\." "" section ${name})
  add_custom_command(OUTPUT man/${name}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory man
                     COMMAND gzip -9n -c ${page} > man/${name}.gz
                     DEPENDS ${page} VERBATIM)
  list(APPEND MAN_GZ ${CMAKE_BINARY_DIR}/man/${name}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${name}.gz DESTINATION ${TARNLX_INSTALL_MANDIR}/man${section})
endforeach()
if(MAN_GZ)
  add_custom_target(manpages ALL DEPENDS ${MAN_GZ})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnlx)
set(CPACK_PACKAGE_VERSION 1.92)  # the version the door shows
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "word-search puzzle door game for bulletin board systems")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Lexigrid hides ten words of a theme in a 10 x 10 grid; the callers of a"
  "BBS find them against the clock and compete on a shared top-ten list."
  "The door reads the drop files of the common BBS hosts, talks to the"
  "caller on a serial line, a pseudo-terminal or the connection the BBS"
  "hands it, and mirrors the game on the sysop's screen. With it come the"
  "theme editor lxthm, the daily library rotation rlx, tarnlx-setup,"
  "which makes a door directory, and lxleague, which plays the top ten in"
  "a league with other boards over the BBS's FidoNet-style mailer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARNLX_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link come from their Debian packages, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
