#include "engine/FTPDirectoryList.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// The shapes a Unix server sends: files, folders, links, names with spaces and UTF-8 bytes.
std::vector<std::string> sampleLines()
{
    return {
        "-rw-r--r--    1 1001     1001        1048576 Dec 22 01:22 file-000123.bin",
        "drwxr-xr-x    2 1001     1001           4096 Mar 15  2020 folder 17",
        "lrwxrwxrwx    1 ftp      ftp              11 Jan  3 10:00 latest -> release-2.1",
        "-rw-rw-rw-    1 root     root             13 Dec 22 01:22 \xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb "
        "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.txt",
    };
}

void BM_UnixListingLines(benchmark::State& state)
{
    const std::vector<std::string> lines = sampleLines();
    TFTPUnixList list;
    std::size_t parsed = 0;
    for (auto _ : state) {
        // A listing of 100 000 entries at most is held at once, as after one LIST.
        if (list.NameList.size() >= 100000)
            list.Clear();
        list.ParseLine(lines[parsed % lines.size()]);
        ++parsed;
    }
    benchmark::DoNotOptimize(list.NameList.data());
    state.SetItemsProcessed(static_cast<std::int64_t>(parsed));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(parsed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UnixListingLines);

}  // namespace
