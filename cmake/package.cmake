# dist/QIB.ZIP: the FreeDOS package, beside QIB.COM and QIB.TXT, made by the
# default build from QIB.COM, QIB.TXT (which names the project's version),
# LICENSE and the files git tracks in the HEAD commit.

if(NOT TARGET qib_com)
  return()
endif()

# SOURCES.ZIP holds the tracked tree, so only a git checkout can make it. A
# tree unpacked from SOURCES.ZIP still builds QIB.COM, just not the package.
find_package(Git QUIET)
set(qib_git_top "")
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse --show-toplevel
    OUTPUT_VARIABLE qib_git_top OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE qib_git_failed ERROR_QUIET)
  if(qib_git_failed)
    set(qib_git_top "")
  endif()
endif()
file(REAL_PATH "${CMAKE_SOURCE_DIR}" qib_source_top)
if(qib_git_top)
  file(REAL_PATH "${qib_git_top}" qib_git_top)
endif()
if(NOT qib_git_top STREQUAL qib_source_top)
  message(STATUS "dist/QIB.ZIP is not made: ${CMAKE_SOURCE_DIR} is not a git checkout of its own")
  return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QIB_ZIP ${QIB_DIST_DIR}/QIB.ZIP)
set(QIB_PACKAGE_MAKER ${CMAKE_SOURCE_DIR}/tools/make_package.py)
set(QIB_PACKAGE_ARGS
  --version ${PROJECT_VERSION} --com ${QIB_COM} --manual ${QIB_DIST_DIR}/QIB.TXT
  --license ${CMAKE_SOURCE_DIR}/LICENSE --source ${CMAKE_SOURCE_DIR})

# Run on every build: what goes in depends on the HEAD commit as well, which
# no file dependency follows well. The script replaces QIB.ZIP only when its
# bytes change, and takes well under a second.
add_custom_target(qib_package ALL
  COMMAND ${Python3_EXECUTABLE} ${QIB_PACKAGE_MAKER} ${QIB_PACKAGE_ARGS} --output ${QIB_ZIP}
  BYPRODUCTS ${QIB_ZIP}
  COMMENT "Packing QIB.ZIP"
  VERBATIM)
add_dependencies(qib_package qib_com)

# The package's test makes it again, so it has the same arguments, and builds
# QIB.COM from SOURCES.ZIP with the same compiler.
add_test(NAME package
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/package_test.py
          --zip ${QIB_ZIP} --maker ${QIB_PACKAGE_MAKER} --readme ${CMAKE_SOURCE_DIR}/README.md
          --cxx ${CMAKE_CXX_COMPILER}
          -- ${QIB_PACKAGE_ARGS})
set_tests_properties(package PROPERTIES LABELS package)
