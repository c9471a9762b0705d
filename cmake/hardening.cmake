# The Release build takes the distribution's hardening flags: _FORTIFY_SOURCE,
# the stack protector, format checks, and a read-only relocation table bound
# at start (-z relro -z now). Where dpkg-buildflags is there (Debian and its
# derivatives) they come from it, with every hardening feature on and the
# other features (reproducibility) off; -g and -O2 are taken out, as the
# build type sets those. Elsewhere the same flags are set here.
#
# Only Release: _FORTIFY_SOURCE needs an optimised build, and the debug
# builds run under the sanitizers.
find_program(REGFORM_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(REGFORM_DPKG_BUILDFLAGS)
if(REGFORM_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
              "DEB_CXXFLAGS_MAINT_STRIP=-g -O2" ${REGFORM_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(regform_hardening_${kind} UNIX_COMMAND "${flags}")
  endforeach()
else()
  set(regform_hardening_CPPFLAGS -D_FORTIFY_SOURCE=2)
  set(regform_hardening_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
  set(regform_hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()
add_compile_options("$<$<CONFIG:Release>:${regform_hardening_CPPFLAGS};${regform_hardening_CXXFLAGS}>")
add_link_options("$<$<CONFIG:Release>:${regform_hardening_LDFLAGS}>")
