# The Debian package (scripts/package): the program, its desktop entry and
# icon, its manual page and the policy documents, with the copyright file
# and changelog that Debian expects. The reference update server is not
# part of it. Dependencies come from the libraries the program links
# (dpkg-shlibdeps).
include(GNUInstallDirs)

set(QTR5800_PACKAGE_MAINTAINER "QTR5800 updater maintainers <qtr5800@example.com>" CACHE STRING
    "Maintainer field of the Debian package and its changelog")

set(docdir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/res/debian/copyright DESTINATION ${docdir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/res/policy/ DESTINATION ${docdir} FILES_MATCHING PATTERN "*.html")

# Debian keeps changelogs and manual pages compressed with gzip -9n, which
# leaves out names and times, so the package stays reproducible.
function(qtr_add_gzipped source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

configure_file(${PROJECT_SOURCE_DIR}/res/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
qtr_add_gzipped(${CMAKE_CURRENT_BINARY_DIR}/debian/changelog ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
set(gzipped ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz DESTINATION ${docdir})

# The manual page of the program and its command line.
qtr_add_gzipped(${PROJECT_SOURCE_DIR}/res/qtr5800.1 ${CMAKE_CURRENT_BINARY_DIR}/debian/qtr5800.1.gz)
list(APPEND gzipped ${CMAKE_CURRENT_BINARY_DIR}/debian/qtr5800.1.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/qtr5800.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
add_custom_target(qtr5800_package_files ALL DEPENDS ${gzipped})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QTR5800_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QTR5800_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "updater for the SD card of the QTR5800 diagnostic device")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The owner of a QTR5800 handheld vehicle-diagnostic device keeps the
device's SD card current with this program: it asks the maker's update
server whether the card is current, downloads every software file that is
missing or different, uploads and clears the device's logs, and leads the
owner through registration.
.
Started from the desktop's menu, it asks which card to update.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program knows its installation folder from the build, so the package
# holds it exactly where the build was told it goes.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
