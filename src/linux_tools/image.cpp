#include "linux_tools/image.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "arena/host/host_memory.h"
#include "arena/psp.h"

namespace {

std::string reason(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + strerror(errno);
}

// Makes path the file it leads to through any symbolic links, even one that
// does not exist yet; false, with errno ELOOP, when the links go on past 40,
// since a rename would then replace a link of the loop.
bool follow_links(std::string& path)
{
    constexpr int most_links = 40;
    for (int i = 0; i < most_links; ++i) {
        struct stat link;
        if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return true;
        std::string to(size_t(link.st_size) + 1, '\0');
        ssize_t got = readlink(path.c_str(), to.data(), to.size());
        if (got < 0 || size_t(got) >= to.size())
            return true;
        to.resize(size_t(got));
        size_t slash = path.rfind('/');
        path = to[0] == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
    }
    errno = ELOOP;
    return false;
}

// The mode the replaced file had; a new file gets what the umask allows.
mode_t mode_for(const std::string& path)
{
    struct stat old;
    if (stat(path.c_str(), &old) == 0)
        return old.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool write_all(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

}

int load_image(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = reason("cannot open memory image", path);
        return -1;
    }
    bytes.assign(address_space_bytes + 1, 0);
    size_t got = fread(bytes.data(), 1, bytes.size(), file);
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        error = reason("cannot read memory image", path);
        return -1;
    }
    if (got > address_space_bytes) {
        error = "memory image " + path + " is larger than the real-mode address space (" +
                std::to_string(address_space_bytes) + " bytes)";
        return -1;
    }
    bytes.resize(got);
    return 1;
}

int save_image(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    // Through a symbolic link the file it leads to is replaced; the link stays.
    std::string target = path;
    if (!follow_links(target)) {
        error = reason("cannot write memory image", path);
        return -1;
    }
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
    std::string temporary = folder + "/.qib-image-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = reason("cannot make a new image in", folder);
        return -1;
    }
    fchmod(fd, mode_for(target));
    bool written = write_all(fd, bytes) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
        error = reason("cannot write memory image", path);
        unlink(temporary.c_str());
        return -1;
    }
    return 1;
}

bool parse_far_address(const std::string& text, far_address& a)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    auto hex = [](const std::string& digits, uint16_t& value) {
        if (digits.empty() || digits.size() > 4)
            return false;
        value = 0;
        for (char c : digits) {
            int d = c >= '0' && c <= '9' ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0)
                return false;
            value = uint16_t(value * 16 + d);
        }
        return true;
    };
    return hex(text.substr(0, colon), a.segment) && hex(text.substr(colon + 1), a.offset);
}

std::string format_far_address(far_address a)
{
    char text[10];
    snprintf(text, sizeof text, "%04X:%04X", a.segment, a.offset);
    return text;
}

std::string format_segment(uint16_t segment)
{
    return format_far_address({segment, 0}).substr(0, 4);
}

void attach_image(std::vector<uint8_t>& bytes, far_address lol)
{
    host_arena = host_memory{};
    host_arena.bytes = bytes.data();
    host_arena.length = uint32_t(bytes.size());
    host_arena.list_of_lists = lol;
}

int own_psp_from_setting(const char* text, size_t image_bytes, std::string& error)
{
    if (text == nullptr)
        return 1;
    far_address psp{0, 0};
    if (!parse_far_address(std::string(text) + ":0", psp)) {
        error = std::string("QIB_PSP is not SSSS in hexadecimal: ") + text;
        return -1;
    }
    if (psp.segment == 0 || psp.linear() + psp_bytes > image_bytes) {
        error = std::string("QIB_PSP ") + text + " names no PSP inside the memory image of " +
                std::to_string(image_bytes) + " bytes";
        return -1;
    }
    host_arena.own_psp = psp.segment;
    return 1;
}

int open_arena(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    far_address lol = dosbox_list_of_lists;
    const char* lol_text = getenv("QIB_LOL");
    if (lol_text != nullptr && !parse_far_address(lol_text, lol)) {
        error = std::string("QIB_LOL is not SSSS:OOOO in hexadecimal: ") + lol_text;
        return -1;
    }
    if (load_image(path, bytes, error) != 1)
        return -1;
    attach_image(bytes, lol);
    return own_psp_from_setting(getenv("QIB_PSP"), bytes.size(), error);
}
