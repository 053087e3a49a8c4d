# Packages for sysops (cmake --build BUILD --target package):
#   Linux:   vexdrift_<version>_<arch>.deb, the program linked with the C++
#            runtime and the shared C and terminfo libraries; and
#            vexdrift-<version>-linux-<machine>.tar.gz, the fully static
#            program with its man page and README (configure with
#            -DVEXDRIFT_STATIC_PROGRAM=ON). For amd64 (x86_64), arm64
#            (aarch64) and armhf (armv7), as the build's target is.
#   Windows: vexdrift-<version>-windows-x86_64.zip, vexdrift.exe and a
#            plain-text guide with CR LF line ends.
# Each generator takes its own component (packaging/cpack_settings.cmake).
# The version is the project's, and only there.
set(VEXDRIFT_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${VEXDRIFT_PACKAGE_FILES})

# The README a sysop gets with the program: the repository's, without the
# parts about the source (the quick start of a checkout, and the pointer to
# the contributors' documents), which name files no package holds.
file(READ ${CMAKE_SOURCE_DIR}/README.md VEXDRIFT_README)
foreach(section "## Quick start" "## For contributors")
  string(FIND "${VEXDRIFT_README}" "\n${section}\n" start)
  if(start LESS 0)
    message(FATAL_ERROR "README.md has no section \"${section}\"")
  endif()
  string(SUBSTRING "${VEXDRIFT_README}" 0 ${start} before)
  math(EXPR after "${start} + 1")
  string(SUBSTRING "${VEXDRIFT_README}" ${after} -1 rest)
  string(FIND "${rest}" "\n## " next)
  if(next LESS 0)
    set(rest "")
  else()
    string(SUBSTRING "${rest}" ${next} -1 rest)
  endif()
  set(VEXDRIFT_README "${before}${rest}")
endforeach()
file(WRITE ${VEXDRIFT_PACKAGE_FILES}/README.md "${VEXDRIFT_README}")
set(VEXDRIFT_SYSOP_README ${VEXDRIFT_PACKAGE_FILES}/README.md)

# The licence notices of the libraries a self-contained program holds,
# from the copyright files of the Debian packages that built them, after
# an introduction of the project's own; with CR LF line ends for Windows.
function(vexdrift_third_party_notices output introduction line_end)
  file(READ ${introduction} text)
  foreach(entry IN LISTS ARGN)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 title)
    list(GET parts 1 path)
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "${path} not found: the notice of ${title} for the packages")
    endif()
    file(READ ${path} body)
    string(APPEND text "\n\n======================================================================\n"
           "${title} (${path})\n"
           "======================================================================\n\n${body}")
  endforeach()
  if(line_end STREQUAL "CRLF")
    string(REPLACE "\n" "\r\n" text "${text}")
  endif()
  file(WRITE ${output} "${text}")
endfunction()

if(WIN32)
  configure_file(packaging/windows-guide.txt ${VEXDRIFT_PACKAGE_FILES}/VEXDRIFT.TXT @ONLY
                 NEWLINE_STYLE CRLF)
  install(TARGETS vexdrift RUNTIME DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)
  install(FILES ${VEXDRIFT_PACKAGE_FILES}/VEXDRIFT.TXT DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)
  # The licence goes with every copy, with the line ends Windows' editors show.
  configure_file(LICENSE ${VEXDRIFT_PACKAGE_FILES}/LICENSE.TXT @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${VEXDRIFT_PACKAGE_FILES}/LICENSE.TXT DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)
  vexdrift_third_party_notices(${VEXDRIFT_PACKAGE_FILES}/NOTICES.TXT
    ${CMAKE_SOURCE_DIR}/packaging/third-party-windows.txt CRLF
    "The MinGW-w64 runtime and winpthreads=/usr/share/doc/mingw-w64-common/copyright"
    "The GCC runtime libraries, as built for MinGW-w64=/usr/share/doc/gcc-mingw-w64-base/copyright"
    "The GNU General Public License, version 3=/usr/share/common-licenses/GPL-3")
  install(FILES ${VEXDRIFT_PACKAGE_FILES}/NOTICES.TXT DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vexdrift-${PROJECT_VERSION}-windows-x86_64)
else()
  # The Debian package: the man page and the changelog compressed as Debian
  # wants them (gzip -9n: no name, no time stamp), a machine-readable
  # copyright file with the licence (MIT, by its SPDX name).
  configure_file(packaging/changelog ${VEXDRIFT_PACKAGE_FILES}/changelog @ONLY)
  add_custom_command(
    OUTPUT ${VEXDRIFT_PACKAGE_FILES}/vexdrift.1.gz ${VEXDRIFT_PACKAGE_FILES}/changelog.gz
    COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/vexdrift.1 > ${VEXDRIFT_PACKAGE_FILES}/vexdrift.1.gz
    COMMAND gzip -9n -c ${VEXDRIFT_PACKAGE_FILES}/changelog > ${VEXDRIFT_PACKAGE_FILES}/changelog.gz
    DEPENDS ${CMAKE_BINARY_DIR}/vexdrift.1 ${VEXDRIFT_PACKAGE_FILES}/changelog)
  add_custom_target(vexdrift-package-files ALL
    DEPENDS ${VEXDRIFT_PACKAGE_FILES}/vexdrift.1.gz ${VEXDRIFT_PACKAGE_FILES}/changelog.gz)
  install(TARGETS vexdrift RUNTIME DESTINATION bin COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${VEXDRIFT_PACKAGE_FILES}/vexdrift.1.gz DESTINATION share/man/man1 COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES packaging/copyright ${VEXDRIFT_PACKAGE_FILES}/changelog.gz ${VEXDRIFT_SYSOP_README}
          DESTINATION share/doc/vexdrift COMPONENT debian EXCLUDE_FROM_ALL)
  # A systemd service and timer for a nightly run, to copy and adapt; not
  # enabled by the package.
  install(FILES packaging/examples/vexdrift.service packaging/examples/vexdrift.timer
          DESTINATION share/doc/vexdrift/examples COMPONENT debian EXCLUDE_FROM_ALL)

  # The target's names: Debian's architecture, and the machine as the
  # tarball names it.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(VEXDRIFT_DEBIAN_ARCHITECTURE arm64)
    set(VEXDRIFT_MACHINE aarch64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(VEXDRIFT_DEBIAN_ARCHITECTURE armhf)
    set(VEXDRIFT_MACHINE armv7)
  else()
    set(VEXDRIFT_DEBIAN_ARCHITECTURE amd64)
    set(VEXDRIFT_MACHINE x86_64)
  endif()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME vexdrift)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VEXDRIFT_DEBIAN_ARCHITECTURE})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends: what the program links, computed; and libtinfo6, which it
  # loads when it drives a terminal.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libtinfo6 (>= 6)")
  # Debian requires a maintainer with an address: a placeholder, to be set
  # before a public release (CONTRIBUTING.md).
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vexdrift developers <vexdrift@example.org>")

  if(VEXDRIFT_STATIC_PROGRAM)
    # The build keeps the static program's symbols (scripts/order-start-up
    # reads them); the tarball gets a stripped copy, made at each link.
    set(stripped ${CMAKE_BINARY_DIR}/vexdrift-static-stripped)
    add_custom_command(TARGET vexdrift-static POST_BUILD
      COMMAND ${CMAKE_STRIP} -o ${stripped} $<TARGET_FILE:vexdrift-static> VERBATIM)
    install(PROGRAMS ${stripped} DESTINATION . RENAME vexdrift COMPONENT tarball EXCLUDE_FROM_ALL)
    vexdrift_third_party_notices(${VEXDRIFT_PACKAGE_FILES}/THIRD-PARTY-NOTICES
      ${CMAKE_SOURCE_DIR}/packaging/third-party-linux.txt LF
      "The GNU C Library=/usr/share/doc/libc6/copyright"
      "ncurses=/usr/share/doc/libtinfo6/copyright"
      "The GCC runtime libraries=/usr/share/doc/gcc-12-base/copyright"
      "The GNU Lesser General Public License, version 2.1=/usr/share/common-licenses/LGPL-2.1"
      "The GNU General Public License, version 3=/usr/share/common-licenses/GPL-3")
    install(FILES ${CMAKE_BINARY_DIR}/vexdrift.1 ${VEXDRIFT_SYSOP_README} LICENSE
                  ${VEXDRIFT_PACKAGE_FILES}/THIRD-PARTY-NOTICES
            DESTINATION . COMPONENT tarball EXCLUDE_FROM_ALL)
    list(APPEND CPACK_GENERATOR TGZ)
  endif()
  set(CPACK_PACKAGE_FILE_NAME vexdrift-${PROJECT_VERSION}-linux-${VEXDRIFT_MACHINE})
endif()

set(CPACK_PACKAGE_NAME vexdrift)
set(CPACK_PACKAGE_VENDOR "Vexdrift developers")
set(CPACK_PACKAGE_CONTACT "Vexdrift developers <vexdrift@example.org>")
# SPDX-License-Identifier: MIT, for the packages as for the source.
set(VEXDRIFT_LICENSE MIT)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RPM_PACKAGE_LICENSE ${VEXDRIFT_LICENSE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "random fighter deployments for TW2002 sysops")
# One text: a plain list of lines would lose the semicolon in it.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Vexdrift places one random fighter deployment into the data file of the\n"
    "door game TW2002 (twdata.dat in the current directory): a random sector\n"
    "without fighters gets a random fighter count below a maximum, a random\n"
    "owner with its sector notice, and a formation code, and the program\n"
    "reports what it did in colour on the terminal. It may run against the\n"
    "live file of a running game: it opens the file only to read one record\n"
    "or to write the chosen one, and changes nothing but five fields of that\n"
    "record; a change the game makes to that record in the moment between\n"
    "its read and its write is overwritten. Licence: MIT.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/cpack_settings.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/checksums.cmake)
include(CPack)
