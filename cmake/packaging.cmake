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
set(CPACK_PACKAGE_NAME regform)
set(CPACK_PACKAGE_VENDOR "regform developers")
set(CPACK_PACKAGE_CONTACT "regform developers <regform@example.org>")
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
