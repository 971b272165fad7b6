// Replays every seed of a corpus folder through the fuzz target's entry,
// so that a plain build, without clang or libFuzzer, holds the core to the
// model on each of them. A seed that fails a check aborts with its
// description.
#include <dirent.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: replay_corpus FOLDER\n");
        return 2;
    }
    std::vector<std::string> names;
    if (DIR* folder = opendir(argv[1])) {
        while (dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(folder);
    }
    if (names.empty()) {
        fprintf(stderr, "replay_corpus: no seeds in %s\n", argv[1]);
        return 1;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::ifstream in(std::string(argv[1]) + "/" + name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fprintf(stderr, "%s\n", name.c_str());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    printf("replay_corpus: %zu seeds held to the model\n", names.size());
    return 0;
}
