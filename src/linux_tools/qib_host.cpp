// qib on Linux: QIB over a memory image instead of a running DOS.
//
//     QIB_ARENA=FILE [QIB_LOL=SSSS:OOOO] [QIB_PSP=SSSS] qib NAME...
//
// FILE holds the real-mode address space from linear address 0; QIB_LOL is
// the ES:BX of INT 21h function 52h (default 0080:0026, where DOSBox keeps
// its list of lists), QIB_PSP the segment of QIB's own PSP (none by
// default). When the run changed memory, FILE is replaced at once; through
// a symbolic link, the file it leads to is. QIB_VERSION, the project's
// version, comes from the build.
#include <stdio.h>
#include <stdlib.h>

#include "arena/host/host_memory.h"
#include "command/qib.h"
#include "linux_tools/image.h"
#include "process/host/host_process.h"

namespace {

int fail(const std::string& message)
{
    fprintf(stderr, "qib: %s\n", message.c_str());
    return 1;
}

}

int main(int argc, char** argv)
{
    // QIB shows its help before it touches memory, so no image is needed.
    // The version follows it here only: QIB.COM's help stays as it is.
    if (asks_for_help(argc, argv)) {
        int status = qib_main(argc, argv);
        fputs("qib " QIB_VERSION ": QIB on Linux, over the memory image that QIB_ARENA names.\n", stderr);
        return status;
    }
    const char* path = getenv("QIB_ARENA");
    if (path == nullptr || *path == 0)
        return fail("QIB_ARENA is not set: it names the memory image to edit");
    std::vector<uint8_t> bytes;
    std::string error;
    if (open_arena(path, bytes, error) != 1)
        return fail(error);
    std::vector<uint8_t> before = bytes;
    int status = qib_main(argc, argv);
    release_heap();
    if (host_arena.faulted) {
        return fail(std::string(host_arena.fault_was_write ? "write" : "read") + " at " +
                    format_far_address(host_arena.fault) + " lies outside the memory image of " +
                    std::to_string(bytes.size()) + " bytes; the image is left as it was");
    }
    if (bytes != before && save_image(path, bytes, error) != 1)
        return fail(error);
    return status;
}
