// Stand-in for libFuzzer where it is not available (the GCC builds): runs a target over every file
// of the given seed folders, then over a fixed number of inputs made by mutating those seeds
// (deterministic, so a failure repeats). Usage: <program> <rounds> <folder>...
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void ReadFolder(const std::string& folder, std::vector<std::string>& seeds)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    closedir(dir);
    for (const std::string& name : names) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        seeds.push_back(text.str());
    }
}

void Run(const std::string& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv)
{
    long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
    std::vector<std::string> seeds;
    for (int i = 2; i < argc; ++i)
        ReadFolder(argv[i], seeds);
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds\n");
        return 1;
    }
    for (const std::string& seed : seeds)
        Run(seed);
    std::mt19937 random(20261216);
    for (long round = 0; round < rounds; ++round) {
        std::string input = seeds[random() % seeds.size()];
        const std::string& other = seeds[random() % seeds.size()];
        int edits = 1 + random() % 8;
        for (int i = 0; i < edits; ++i) {
            size_t at = input.empty() ? 0 : random() % input.size();
            switch (random() % 5) {
            case 0: if (!input.empty()) input[at] = static_cast<char>(random()); break;
            case 1: if (!other.empty()) input.insert(at, 1, other[random() % other.size()]); break;
            case 2: if (!input.empty()) input.erase(at, 1 + random() % 4); break;
            case 3: input.insert(at, input.substr(random() % (input.size() + 1), random() % 16)); break;
            default: if (!other.empty()) input.insert(at, other.substr(random() % other.size(), random() % 32)); break;
            }
        }
        Run(input);
    }
    std::printf("%zu seeds and %ld mutated inputs ran\n", seeds.size(), rounds);
    return 0;
}
