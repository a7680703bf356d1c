# What an install puts where, and the Debian package of the host build.
#
# The executable goes to bin/; the documents follow Debian's layout, so that
# the package passes lintian and a plain `cmake --install` gives the same
# tree:
#   share/man/man1/orvanel.1.gz         the manual page, gzip -9n
#   share/doc/orvanel/README.md.gz      the README (over 4 kB, so compressed)
#   share/doc/orvanel/RELEASING.md.gz   RELEASING.md, which the README's
#                                       Install section points at
#   share/doc/orvanel/changelog.gz      packaging/deb/changelog, Debian format
#   share/doc/orvanel/copyright         packaging/deb/copyright, machine-readable
# gzip -n leaves out the file name and time stamp, so the files are the same
# on every build.
#
# The package itself (CPack, DEB generator) is set up only when this is the
# top-level project and not a cross build: its architecture and dependencies
# are worked out on the build machine by dpkg --print-architecture and
# dpkg-shlibdeps.  scripts/build-deb.sh builds it the way it is meant to be
# built (Release, tests off, Debian's hardening flags); the package version is
# the project version, and packaging/deb/changelog must have an entry for it.

include(GNUInstallDirs)

# Directories made by the install are 0755 whatever the umask of the build;
# read by every install() call after this point.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS orvanel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

find_program(ORVANEL_GZIP gzip REQUIRED)

# Compresses <source> into <build dir>/<name>.gz as Debian wants it; the
# result is built with every build and installed to <destination>.
function(orvanel_install_gzipped source name destination)
  set(copy "${CMAKE_CURRENT_BINARY_DIR}/doc/${name}")
  set(out "${copy}.gz")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${copy}"
    COMMAND ${ORVANEL_GZIP} -9nf "${copy}"
    DEPENDS "${source}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "orvanel_doc_${name}" target)
  add_custom_target(${target} ALL DEPENDS "${out}")
  install(FILES "${out}" DESTINATION "${destination}")
endfunction()

# The numbers that the manual page and the package description state, in the
# units they state them in: the shipped ClientOptions' deadline, body cap,
# record limit and redirect-body size (client/client_options.h) and the
# report's bound for that cap (MaxReportBytes, report/print_table.h).  They
# are C++ constants, so CMake cannot read them; the test
# documents_state_client_options compares these with what the test build
# prints (ORVANEL_TEST_FACTS) and fails when an option changes without them.
set(ORVANEL_DOC_DEADLINE_SECONDS 5)
set(ORVANEL_DOC_MAX_BODY_MIB 4)
set(ORVANEL_DOC_MAX_REPLY_RECORDS 20971)
set(ORVANEL_DOC_MAX_REDIRECT_BODY_KIB 2)
set(ORVANEL_DOC_MAX_REPORT_MIB 8)
math(EXPR ORVANEL_DOC_MAX_REPORT_BYTES "${ORVANEL_DOC_MAX_REPORT_MIB} * 1048576")

# The manual page's footer names the project's version, its text the
# numbers above.
configure_file("${PROJECT_SOURCE_DIR}/orvanel.1.in" "${CMAKE_CURRENT_BINARY_DIR}/orvanel.1" @ONLY)
orvanel_install_gzipped("${CMAKE_CURRENT_BINARY_DIR}/orvanel.1" orvanel.1
                        "${CMAKE_INSTALL_MANDIR}/man1")
orvanel_install_gzipped("${PROJECT_SOURCE_DIR}/README.md" README.md "${CMAKE_INSTALL_DOCDIR}")
orvanel_install_gzipped("${PROJECT_SOURCE_DIR}/RELEASING.md" RELEASING.md "${CMAKE_INSTALL_DOCDIR}")
orvanel_install_gzipped("${PROJECT_SOURCE_DIR}/packaging/deb/changelog" changelog
                        "${CMAKE_INSTALL_DOCDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/deb/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The changelog's first line names the version it describes; a package whose
# changelog stops at an older version would misstate its own history.
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/deb/changelog" _orvanel_changelog_top LIMIT_COUNT 1)
if(NOT _orvanel_changelog_top MATCHES "^orvanel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/deb/changelog begins with '${_orvanel_changelog_top}', "
                      "but the project version is ${PROJECT_VERSION}: add an entry for it")
endif()

# CPack indents the lines for the control file and turns the empty one into
# " ."; it does not wrap them (lintian wants at most 80 columns).  Written out
# as well, for the test that reads its numbers.
string(CONFIGURE [=[
Orvanel fetches the latest foreign-exchange quotations of the Industrial
and Commercial Bank of China over HTTPS and prints them as a table framed
in ASCII characters that stays aligned with Chinese text in any terminal:
per currency its name, code, spot and cash buying and selling rates, and
the time of publication.

Each run makes one request, with a compiled-in set of trusted root
certificates (Mozilla's CA list) and a @ORVANEL_DOC_DEADLINE_SECONDS@-second limit, and keeps no state.]=]
       ORVANEL_PACKAGE_DESCRIPTION @ONLY)
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/doc/package-description.txt"
     "${ORVANEL_PACKAGE_DESCRIPTION}")

if(NOT PROJECT_IS_TOP_LEVEL OR CMAKE_CROSSCOMPILING)
  return()
endif()

set(ORVANEL_DEB_MAINTAINER "Orvanel maintainers <${ORVANEL_CONTACT_EMAIL}>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME orvanel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${ORVANEL_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ICBC foreign-exchange quotations as an aligned text table")
set(CPACK_PACKAGE_DESCRIPTION "${ORVANEL_PACKAGE_DESCRIPTION}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVANEL_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ORVANEL_WEBSITE_ADDRESS}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Stripped in the staging folder (the build's own executable keeps its
# symbols); CPack passes CPACK_* variables on to the script.
set(CPACK_ORVANEL_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/deb-strip.cmake")

include(CPack)
