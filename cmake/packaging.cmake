# The Debian package, made by CPack from the install rules:
#
#   cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DREGFORM_TESTS=OFF -DREGFORM_BENCH=OFF
#   cmake --build build/package -j2
#   cd build/package && cpack -G DEB      # regform_VERSION_ARCH.deb
#
# The dependencies on the C and C++ runtimes and ncurses come from
# dpkg-shlibdeps (package dpkg-dev). man-db is recommended so that the
# manual pages can be read; lp, from cups-client, prints through the print
# system.
#
# Besides the programs, their manual pages and the README, the install puts
# into the documentation directory the copyright file, in Debian's
# machine-readable format and made from LICENSE, and the changelog
# (cmake/debian/changelog, compressed); the lintian overrides
# (cmake/debian/lintian-overrides) go where lintian looks for them. A
# stripped install (cmake --install --strip, and so the package) also takes
# the compilers' .comment section out of the programs, as dh_strip does.
set(CPACK_PACKAGE_NAME regform)
set(CPACK_PACKAGE_VENDOR "The regform developers")
set(CPACK_PACKAGE_CONTACT "The regform developers <regform@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen form database of register records")
set(CPACK_PACKAGE_DESCRIPTION
    "regform keeps a register of records in a terminal form of 80 by 25\ncharacters, on its own keyed file engine. regcheck checks and repairs a\ndatabase; regexport and regimport move the records as CSV.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS man-db)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS cups-client)
include(CPack)

# The copyright file. Debian's short name of the MIT licence is Expat.
if(NOT REGFORM_LICENCE STREQUAL "MIT")
  message(FATAL_ERROR "cmake/packaging.cmake: no Debian name for the licence ${REGFORM_LICENCE}")
endif()
set(regform_debian_licence Expat)
# The licence's text as a paragraph of the file: each line indented by one
# space, an empty line written as " .".
string(REGEX REPLACE "\n+$" "" regform_debian_licence_text "${REGFORM_LICENCE_TEXT}")
string(REPLACE "\n" "\n " regform_debian_licence_text " ${regform_debian_licence_text}")
string(REPLACE "\n \n" "\n .\n" regform_debian_licence_text "${regform_debian_licence_text}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright
               @ONLY)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)

install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME regform)

# Runs after the programs' own install rules (this file is included after
# their directories), on the files they installed.
foreach(program regform regcheck regexport regimport)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(
        COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()
