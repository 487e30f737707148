// Stand-in for libFuzzer where it is not available: feeds the target a fixed number of inputs
// made by mutating a few valid responses (deterministic, so a failure repeats).
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    const std::vector<std::string> seeds = {
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
        "HTTP/1.1 206 Partial Content\r\nContent-Length: 4\r\nContent-Range: bytes 0-3/9\r\n\r\nabcd",
        "HTTP/1.0 404 Not Found\r\nSet-Cookie: a=b\r\n\r\n",
        "HTTP/1.1 200 OK\r\n\r\nA;ext=1\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n",
        "HTTP/1.1 200 OK\r\n\r\nffffffffffffffff\r\n",
    };
    const char alphabet[] = "0123456789abcdefABCDEF\r\n;: -/xHTTPbytes";
    std::mt19937 random(20261216);
    for (long round = 0; round < rounds; ++round) {
        std::string input = seeds[random() % seeds.size()];
        int edits = 1 + random() % 8;
        for (int i = 0; i < edits; ++i) {
            size_t at = input.empty() ? 0 : random() % input.size();
            switch (random() % 4) {
            case 0: if (!input.empty()) input[at] = static_cast<char>(random()); break;
            case 1: input.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]); break;
            case 2: if (!input.empty()) input.erase(at, 1 + random() % 4); break;
            default: input.insert(at, input.substr(0, random() % 16)); break;
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
    return 0;
}
