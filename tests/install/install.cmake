# Installs the build into a fresh prefix with cmake --install and checks
# what lands there (installed.cmake).
# Arguments: -DBUILD=<build dir> -DPREFIX=<prefix> -DVERSION=<version>
#            -DBINDIR=, -DPAGE=, -DCOMPLETION=, -DDOC=<paths under the prefix>
include(${CMAKE_CURRENT_LIST_DIR}/installed.cmake)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
	RESULT_VARIABLE rc OUTPUT_QUIET)
check(rc EQUAL 0 MSG "cmake --install failed: ${rc}")

check_installed(BIN "${PREFIX}/${BINDIR}/halvorp" PAGE "${PREFIX}/${PAGE}"
	COMPLETION "${PREFIX}/${COMPLETION}" DOC "${PREFIX}/${DOC}" VERSION "${VERSION}")

file(REMOVE_RECURSE "${PREFIX}")
