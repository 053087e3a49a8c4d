# Run by CPack after it has made packages (CPACK_POST_BUILD_SCRIPTS), while
# they still lie in its working directory: each package's SHA-256 goes into
# SHA256SUMS in the directory the packages are put in, in the form that
# `sha256sum -c SHA256SUMS` checks there. A line for a file of the same
# name from an earlier build is replaced.
set(sums ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package} NAME)
  set(kept "")
  if(EXISTS ${sums})
    file(STRINGS ${sums} lines)
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "  ${name}$")
        string(APPEND kept "${line}\n")
      endif()
    endforeach()
  endif()
  file(SHA256 ${package} hash)
  file(WRITE ${sums} "${kept}${hash}  ${name}\n")
endforeach()
