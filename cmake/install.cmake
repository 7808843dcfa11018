# What `cmake --install` puts under its prefix, laid out by GNUInstallDirs, and
# the Debian package CPack builds from the same files.
#
#   bin/ecmlink, bin/ecmsim, bin/ecmlog (installed by tools/ecmlog/)
#   share/ecmlink/ecmdata.csv     the shipped definition file
#   lib/systemd/system/           the drive logger's units, disabled
#   share/man/man1/*.1.gz         one page for each program in docs/man/
#   share/doc/ecmlink/            README.md and CONTRIBUTING.md, docs/*.md and
#                                 the pictures they show in docs/images/; the
#                                 changelog (packaging/changelog, gzipped) and
#                                 the copyright and licences (packaging/copyright)

set(ECM_SHIPPED_DATA_DIR ${CMAKE_INSTALL_DATADIR}/ecmlink)
# The programs look for the shipped files relative to their own folder, so an
# install to any prefix (or a package unpacked anywhere) finds them.
file(RELATIVE_PATH ECM_SHIPPED_DATA_FROM_BIN
    ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${ECM_SHIPPED_DATA_DIR})
configure_file(cmake/install_dirs.h.in ${CMAKE_BINARY_DIR}/generated/ecm_install_dirs.h @ONLY)

install(TARGETS ecmlink ecmsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The drive logger's service and its live page's, shipped disabled: enabling
# one is the user's choice (README, "Logging every drive by itself").
install(FILES packaging/systemd/ecmlink-drives@.service packaging/systemd/ecmlog-drives@.service
    DESTINATION lib/systemd/system)
install(FILES data/ecmdata.csv DESTINATION ${ECM_SHIPPED_DATA_DIR})
# Manual pages and the changelog go in gzipped, as Debian ships them.
find_program(ECM_GZIP gzip REQUIRED)
# The pages name the folders of the install they are in (the shipped
# definition file, the docs), so they are made when the prefix is known: at
# install time (`cmake --install --prefix`, /usr for the package), into
# build/man/, by cmake/man_pages.cmake, which says what a page may name.
if(IS_ABSOLUTE "${CMAKE_INSTALL_MANDIR}")
    set(ECM_MAN_DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
else()
    set(ECM_MAN_DESTINATION "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1")
endif()
install(CODE "
    set(ECM_SOURCE_DIR [[${PROJECT_SOURCE_DIR}]])
    set(ECM_VERSION [[${PROJECT_VERSION}]])
    set(ECM_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(ECM_DATADIR [[${CMAKE_INSTALL_DATADIR}]])
    set(ECM_DOCDIR [[${CMAKE_INSTALL_DOCDIR}]])
    set(ECM_MAN_OUTPUT [[${CMAKE_BINARY_DIR}/man]])
    set(ECM_GZIP [[${ECM_GZIP}]])
    include([[${PROJECT_SOURCE_DIR}/cmake/man_pages.cmake]])
    file(INSTALL \${ECM_MAN_PAGES} DESTINATION \"${ECM_MAN_DESTINATION}\")
")

# A Debian-format changelog (packaging/changelog; its newest entry dates the
# pages); -n: no name or time stamp inside, the same bytes from the same text.
set(ECM_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${ECM_CHANGELOG_GZ}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog
    COMMAND ${ECM_GZIP} -9nf ${CMAKE_BINARY_DIR}/packaging/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    COMMENT "Compressing the changelog")
add_custom_target(ecm_changelog ALL DEPENDS ${ECM_CHANGELOG_GZ})

file(GLOB ECM_DOCS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
file(GLOB ECM_DOC_IMAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/images/*.png)
# docs/ keeps its place beside the README, so the README's links still work.
install(FILES README.md CONTRIBUTING.md ${ECM_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The copyright and licences of ecmlink and of the charting library compiled
# into ecmlog, in Debian's machine-readable form.
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${ECM_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${ECM_DOC_IMAGES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/images)

# cpack -G DEB in a build folder: ecmlink_<version>_<arch>.deb, installing to
# /usr, its library dependencies found by dpkg-shlibdeps from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ecmlink)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "data monitor and logger for the '165 ECM of 1986-89 GM TPI cars")
# The long description under the summary line; CPack indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"ecmlink talks to the engine control module over the one-wire ALDL link at
8192 baud through a USB-serial or MAX232 adapter, shows its data stream, flag
bits and derived values on 80x25 text pages, logs one CSV row per good packet
and dumps the ECM's 64 KiB memory. The package also holds ecmsim, a simulated
ECM on a pseudo-terminal for trying ecmlink without a car, and ecmlog, which
turns a drive's log into a summary, a tidy CSV or an HTML report.")
# Debian's control data names a maintainer as Name <address>: the project's.
set(CPACK_PACKAGE_CONTACT "ecmlink developers <ecmlink@users.noreply.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# What only the package holds (cmake/package_staging.cmake); CPack hands its
# scripts only the CPACK_ variables.
set(CPACK_ECM_OBJCOPY "${CMAKE_OBJCOPY}")
set(CPACK_ECM_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_staging.cmake)
include(CPack)
