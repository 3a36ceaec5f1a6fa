# Builds the Debian package with cpack, checks its contents and control
# fields with dpkg-deb, unpacks it into a throw-away root with dpkg -x (no
# package database is touched) and checks what lands there
# (installed.cmake).
# Arguments: -DBUILD=<build dir> -DWORK=<scratch dir> -DVERSION=<version>
#            -DCPACK=<cpack>
include(${CMAKE_CURRENT_LIST_DIR}/installed.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${CPACK}" -G DEB --config "${BUILD}/CPackConfig.cmake" -B "${WORK}"
	OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
check(rc EQUAL 0 MSG "cpack -G DEB: status ${rc}: ${out}${err}")

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
	OUTPUT_STRIP_TRAILING_WHITESPACE)
set(deb "${WORK}/halvorp_${VERSION}_${arch}.deb")
check(EXISTS "${deb}" MSG "cpack made no ${deb}: ${out}")

# Everything under /usr, the page compressed and nothing else of ours.
execute_process(COMMAND dpkg-deb -c "${deb}" OUTPUT_VARIABLE list RESULT_VARIABLE rc)
check(rc EQUAL 0 MSG "dpkg-deb -c: status ${rc}")
string(REGEX MATCHALL "\\./[^\n]*" paths "${list}")
foreach(want ./usr/bin/halvorp ./usr/share/man/man1/halvorp.1.gz
		./usr/share/bash-completion/completions/halvorp ./usr/share/doc/halvorp/README.md)
	list(FIND paths "${want}" at)
	check(at GREATER -1 MSG "the package does not hold ${want}:\n${list}")
endforeach()
foreach(p IN LISTS paths)
	check(p MATCHES "^\\./(usr/.*)?$" MSG "the package holds ${p} outside /usr")
	check(NOT p MATCHES "man1/halvorp\\.1$" MSG "the package holds an uncompressed page")
endforeach()

# Control fields.  The dependencies are dpkg-shlibdeps': none for a static
# program, the C library at least for a dynamic one.
function(field name out)
	execute_process(COMMAND dpkg-deb -f "${deb}" ${name} OUTPUT_VARIABLE v
		OUTPUT_STRIP_TRAILING_WHITESPACE)
	set(${out} "${v}" PARENT_SCOPE)
endfunction()
field(Package v)
check(v STREQUAL "halvorp" MSG "Package: ${v}")
field(Version v)
check(v STREQUAL "${VERSION}" MSG "Version: ${v}, not ${VERSION}")
field(Architecture v)
check(v STREQUAL "${arch}" MSG "Architecture: ${v}, not ${arch}")
field(Maintainer v)
check(v MATCHES "^[^<]+ <[^>]+@[^>]+>$" MSG "Maintainer: ${v}")
field(Description v)
check(v MATCHES "^[^\n]+\n [^\n]+" MSG "Description without a summary and a paragraph: ${v}")
field(Depends depends)
execute_process(COMMAND file -L "${BUILD}/halvorp" OUTPUT_VARIABLE kind)
if(kind MATCHES "dynamically linked")
	check(depends MATCHES "(^|, )libc6 " MSG "a dynamic program, but Depends: ${depends}")
else()
	check(NOT depends MATCHES "." MSG "a static program, but Depends: ${depends}")
endif()

set(root "${WORK}/root")
execute_process(COMMAND dpkg -x "${deb}" "${root}" RESULT_VARIABLE rc)
check(rc EQUAL 0 MSG "dpkg -x: status ${rc}")
check_installed(BIN "${root}/usr/bin/halvorp" PAGE "${root}/usr/share/man/man1/halvorp.1.gz"
	COMPLETION "${root}/usr/share/bash-completion/completions/halvorp"
	DOC "${root}/usr/share/doc/halvorp/README.md" VERSION "${VERSION}")

file(REMOVE_RECURSE "${WORK}")
