# QIB.COM: the core built for real-mode DOS, with the runtime of its own in
# src/runtime/dos. It is part of the default build, which also proves that
# the core needs no C library, exceptions or RTTI.
#
# The host's g++ compiles for real mode (-m16: 32-bit code with operand- and
# address-size prefixes, so a 386 is needed) and ld links a flat image at
# 0100h. Output: dist/QIB.COM and dist/QIB.TXT, the manual with DOS line ends.

set(QIB_DOS_FLAGS
  -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -nostdlib
  -fno-pic -fno-asynchronous-unwind-tables -std=c++20 -Wall -Wextra
  # Smaller code: every function is ours, so arguments may go in registers.
  -fomit-frame-pointer -mregparm=3 -mpreferred-stack-boundary=2
  # Each function in its own section, so that the linker drops unused ones.
  -ffunction-sections -fdata-sections
  # The whole program optimized as one at the link: inlining across files
  # takes out far more calls than it adds code. Loop rewriting only adds code.
  -flto -fno-tree-loop-optimize
)

set(QIB_DOS_LINK_SCRIPT ${CMAKE_SOURCE_DIR}/src/runtime/dos/link.ld)
set(QIB_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
set(QIB_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(QIB_COM ${QIB_DIST_DIR}/QIB.COM)
# The program as linked, before it is packed into QIB.COM.
set(QIB_COM_UNPACKED ${QIB_DOS_DIR}/QIB.BIN)
# The linker's map: where the variables end, for the tests that measure the heap.
set(QIB_COM_MAP ${QIB_DOS_DIR}/QIB.map)
# Not every generator makes the folders of a command's outputs.
file(MAKE_DIRECTORY ${QIB_DOS_DIR})

# Compiles source for DOS into QIB_DOS_DIR; the object's path goes to out_var.
function(qib_dos_object source out_var)
  file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
  string(REGEX REPLACE "[/.]" "_" name ${name})
  set(object ${QIB_DOS_DIR}/${name}.o)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_CXX_COMPILER} ${QIB_DOS_FLAGS} -I${CMAKE_SOURCE_DIR}/src
            -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "Compiling ${name} for DOS"
    VERBATIM)
  set(${out_var} ${object} PARENT_SCOPE)
endfunction()

# Links objects into the .COM file output, with a map beside it.
function(qib_dos_link output map)
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output} ${map}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    # A section the script does not place (say, static constructors) is an
    # error. ld drops unused sections only when it writes ELF, so the flat
    # image is copied out of an ELF file. The compiler drives the link, since
    # the objects hold the program for link-time optimization.
    COMMAND ${CMAKE_CXX_COMPILER} ${QIB_DOS_FLAGS} -static -nostartfiles
            -Wl,-T,${QIB_DOS_LINK_SCRIPT},--gc-sections,--orphan-handling=error
            -Wl,--no-warn-rwx-segments,--build-id=none,-Map=${map} -o ${output}.elf ${ARGN}
    COMMAND ${CMAKE_OBJCOPY} -O binary ${output}.elf ${output}
    DEPENDS ${ARGN} ${QIB_DOS_LINK_SCRIPT}
    COMMENT "Linking ${output}"
    VERBATIM)
endfunction()

# The runtime and the process seam: what any program for DOS here needs.
set(QIB_DOS_RUNTIME_OBJECTS)
foreach(source
    src/runtime/dos/start.cpp
    src/runtime/dos/arguments.cpp
    src/runtime/dos/heap.cpp
    src/runtime/dos/mem.cpp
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
find_program(NASM nasm REQUIRED)
set(QIB_PACKER ${CMAKE_SOURCE_DIR}/tools/pack_com.py)
set(QIB_UNPACK_STUB ${CMAKE_SOURCE_DIR}/src/runtime/dos/unpack.asm)
add_custom_command(
  OUTPUT ${QIB_COM}
  COMMAND ${Python3_EXECUTABLE} ${QIB_PACKER} ${QIB_COM_UNPACKED} ${QIB_COM} ${QIB_UNPACK_STUB}
  DEPENDS ${QIB_COM_UNPACKED} ${QIB_PACKER} ${QIB_UNPACK_STUB}
  COMMENT "Packing QIB.COM"
  VERBATIM)

# The manual is kept with LF line ends; DOS users get CR LF.
configure_file(${CMAKE_SOURCE_DIR}/doc/QIB.TXT ${QIB_DIST_DIR}/QIB.TXT @ONLY NEWLINE_STYLE DOS)

add_custom_target(qib_com ALL DEPENDS ${QIB_COM})
