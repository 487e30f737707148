// The one-pass reader of the resource description on a typical large description (~740 KB: two
// audio tracks, four definitions, 900 segments each, real-looking links) and on a 16 MiB one, and
// the same texts written with what players may add (a byte-order mark, leading zeros, comments).
// Prints the median time of each and the model's bytes; the aim is a few ms per MB.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cmdline/CommandLine.h"
#include "kernel/media/ResourceModel.h"

namespace {

// A description of tracks x streams x segments; marked adds the forms beyond strict JSON.
std::string Description(int tracks, int streams, int segments, bool marked)
{
    std::string text = marked ? "\xEF\xBB\xBF{\"tkl\":[" : "{\"tkl\":[";
    for (int t = 0; t < tracks; ++t) {
        text += (t ? "," : "") + std::string("{\"id\":") + std::to_string(t) + ",\"lid\":" + std::to_string(t + 1) +
                ",\"pre\":false,\"vs\":[";
        for (int s = 0; s < streams; ++s) {
            const std::string vid = "3f2a9c1d8e7b6a5f4e3d2c1b0a9f8e7d" + std::to_string(t * 10 + s);
            text += (s ? "," : "") + std::string("{\"bid\":") + std::to_string(s + 1) + ",\"vid\":\"" + vid +
                    "\",\"mu\":\"http://example.invalid/" + vid + ".m3u8\",\"fs\":[";
            for (int g = 0; g < segments; ++g) {
                text += (g ? "," : "") + std::string("{\"l\":\"/") + vid + "/" + std::to_string(g) + ".f4v\",\"b\":" +
                        (marked ? "00" : "") + std::to_string(1000000 + g * 37) + ",\"d\":10000}";
                if (marked && g % 100 == 0)
                    text += " /* every hundredth */";
            }
            text += "]}";
        }
        text += "]}";
    }
    return text + "]}";
}

double MedianMs(const std::string& text, int runs, size_t& modelBytes)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        std::vector<Track> tracks;
        const auto start = std::chrono::steady_clock::now();
        if (!ParseZnbJson(text, tracks))
            return -1;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        modelBytes = ModelBytes(tracks);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    cmdline::CommandLine line("DescriptionBench", "",
                              "Times the resource description's reader on a ~740 KB and a ~16 MiB description,\n"
                              "each also with a byte-order mark, leading zeros and comments; prints the median\n"
                              "of several runs, the model's bytes and the peak resident memory.");
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    struct Case {
        const char* name;
        int segments;
        bool marked;
        int runs;
    };
    for (const Case& c : {Case{"typical", 900, false, 21}, Case{"typical, marked", 900, true, 21},
                          Case{"large", 20000, false, 5}, Case{"large, marked", 20000, true, 5}}) {
        const std::string text = Description(2, 4, c.segments, c.marked);
        size_t model = 0;
        const double ms = MedianMs(text, c.runs, model);
        if (ms < 0) {
            std::printf("%-16s %9zu bytes: refused\n", c.name, text.size());
            continue;
        }
        std::printf("%-16s %9zu bytes: median %7.2f ms (%.2f ms/MB), model %zu bytes\n", c.name, text.size(), ms,
                    ms / (static_cast<double>(text.size()) / 1e6), model);
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory %ld kB\n", usage.ru_maxrss);
    return 0;
}
