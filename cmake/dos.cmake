# QIB.COM: the core built for real-mode DOS on any PC from the 8088 up, with
# the runtime of its own in src/runtime/dos. Open Watcom 2.0's wpp compiles
# it as 8086 code in the small model; wlink links one .COM image whose
# segments start.asm groups with the PSP. Output: dist/QIB.COM and
# dist/QIB.TXT, the manual with DOS line ends.
#
# WATCOM names the Open Watcom 2.0 folder; scripts/setup.sh unpacks one into
# ~/.cache/qib when there is none.

set(QIB_WATCOM "$ENV{WATCOM}" CACHE PATH "The Open Watcom 2.0 folder (binl64/wpp, h/, lib286/)")
if(NOT QIB_WATCOM OR NOT EXISTS "${QIB_WATCOM}/binl64/wpp")
  set(QIB_WATCOM "$ENV{HOME}/.cache/qib/open-watcom-2.0" CACHE PATH
      "The Open Watcom 2.0 folder (binl64/wpp, h/, lib286/)" FORCE)
endif()
if(NOT EXISTS "${QIB_WATCOM}/binl64/wpp" OR NOT EXISTS "${QIB_WATCOM}/binl64/wlink")
  message(FATAL_ERROR "QIB.COM needs Open Watcom 2.0: set WATCOM to its folder, or run scripts/setup.sh")
endif()
set(QIB_WPP ${QIB_WATCOM}/binl64/wpp)
set(QIB_WLINK ${QIB_WATCOM}/binl64/wlink)
find_program(NASM nasm REQUIRED)

# Small model, 8086 code, size first, structures without padding (an 8088
# reads a byte at a time anyway), no stack checks, no default library
# records; -za0x for the few C++0x words the core's headers may meet. -zm
# puts each function in a segment of its own, so that wpp jumps into no
# other function's epilogue: a few bytes more, but alike ones, and QIB.COM
# packs some 55 bytes smaller. -oh searches longer for the shorter code, and
# -ei gives every enum a word, as the registers hold it: a verdict or a
# check then needs no widening where it is compared or passed (38 bytes
# packed).
set(QIB_DOS_FLAGS -ms -0 -os -oi -oh -ei -zp1 -s -zl -zls -zm -bt=dos -zq -za0x -we
    -fi=${CMAKE_SOURCE_DIR}/src/runtime/dos/calls.h
    -i=${QIB_WATCOM}/h -i=${CMAKE_SOURCE_DIR}/src -i=${CMAKE_SOURCE_DIR}/src/arena/dos)

set(QIB_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
set(QIB_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(QIB_COM ${QIB_DIST_DIR}/QIB.COM)
# The program as linked, before it is packed into QIB.COM.
set(QIB_COM_UNPACKED ${QIB_DOS_DIR}/QIB.BIN)
# The linker's map: where the variables end, for the tests that measure the heap.
set(QIB_COM_MAP ${QIB_DOS_DIR}/QIB.map)
# Not every generator makes the folders of a command's outputs.
file(MAKE_DIRECTORY ${QIB_DOS_DIR} ${QIB_DIST_DIR})

# Compiles source for DOS into QIB_DOS_DIR; the object's path goes to out_var.
function(qib_dos_object source out_var)
  file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
  string(REGEX REPLACE "[/.]" "_" name ${name})
  set(object ${QIB_DOS_DIR}/${name}.o)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E env WATCOM=${QIB_WATCOM}
            ${QIB_WPP} ${QIB_DOS_FLAGS} -ad=${object}.d -fo=${object} ${source}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "Compiling ${name} for DOS"
    VERBATIM)
  set(${out_var} ${object} PARENT_SCOPE)
endfunction()

# Links objects, the start-up's first, into the .COM file output, with a map
# beside it. No C library is linked: a call that wpp stops inlining fails
# the link rather than pull in library code.
function(qib_dos_link output map)
  get_filename_component(folder ${output} DIRECTORY)
  set(files)
  foreach(object IN LISTS ARGN)
    list(APPEND files file ${object})
  endforeach()
  add_custom_command(
    OUTPUT ${output} ${map}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -E env WATCOM=${QIB_WATCOM}
            ${QIB_WLINK} option quiet format dos com option map=${map} name ${output}
            ${files}
    DEPENDS ${ARGN}
    COMMENT "Linking ${output}"
    VERBATIM)
endfunction()

# The runtime and the process seam: what any program for DOS here needs,
# the start-up's entry first.
set(QIB_DOS_START ${QIB_DOS_DIR}/runtime_dos_start_asm.o)
add_custom_command(
  OUTPUT ${QIB_DOS_START}
  COMMAND ${NASM} -f obj -o ${QIB_DOS_START} ${CMAKE_SOURCE_DIR}/src/runtime/dos/start.asm
  DEPENDS ${CMAKE_SOURCE_DIR}/src/runtime/dos/start.asm
  COMMENT "Assembling the start-up for DOS"
  VERBATIM)
set(QIB_DOS_RUNTIME_OBJECTS ${QIB_DOS_START})
foreach(source
    src/runtime/dos/start.cpp
    src/runtime/dos/arguments.cpp
    src/process/dos/heap.cpp
    src/process/dos/process.cpp)
  qib_dos_object(${CMAKE_SOURCE_DIR}/${source} object)
  list(APPEND QIB_DOS_RUNTIME_OBJECTS ${object})
endforeach()

set(qib_dos_objects ${QIB_DOS_RUNTIME_OBJECTS})
foreach(source IN LISTS QIB_CORE_SOURCES ITEMS ${CMAKE_SOURCE_DIR}/src/arena/dos/memory.cpp)
  qib_dos_object(${source} object)
  list(APPEND qib_dos_objects ${object})
endforeach()
qib_dos_link(${QIB_COM_UNPACKED} ${QIB_COM_MAP} ${qib_dos_objects})

# Packed, QIB.COM fits one disk cluster and loads sooner from a floppy; its
# stub unpacks it to 0100h, where it was linked to run.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QIB_PACKER ${CMAKE_SOURCE_DIR}/tools/pack_com.py)
set(QIB_UNPACK_STUB ${CMAKE_SOURCE_DIR}/src/runtime/dos/unpack.asm)
add_custom_command(
  OUTPUT ${QIB_COM}
  COMMAND ${Python3_EXECUTABLE} ${QIB_PACKER} ${QIB_COM_UNPACKED} ${QIB_COM} ${QIB_UNPACK_STUB}
          ${QIB_COM_MAP}
  DEPENDS ${QIB_COM_UNPACKED} ${QIB_COM_MAP} ${QIB_PACKER} ${QIB_UNPACK_STUB}
  COMMENT "Packing QIB.COM"
  VERBATIM)

# The manual is kept with LF line ends; DOS users get CR LF.
configure_file(${CMAKE_SOURCE_DIR}/doc/QIB.TXT ${QIB_DIST_DIR}/QIB.TXT @ONLY NEWLINE_STYLE DOS)

add_custom_target(qib_com ALL DEPENDS ${QIB_COM})
