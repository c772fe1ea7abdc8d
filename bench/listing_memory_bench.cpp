// What a big listing costs in memory: the engine's four lists and the window's rows made from
// them, measured as the heap they hold (glibc's count of bytes in use). Prints one line:
//   listing memory: entries=N engine_B_per_entry=... rows_B_per_entry=... engine_MB=... rows_MB=...
// Names are those of the bench's big folder ("entry-000123.dat"), the lines as vsftpd sends them.
#include "app/RemoteRows.h"
#include "bench/BenchOptions.h"
#include "engine/FTPDirectoryList.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Small blocks and the big ones the allocator maps on their own, such as a list of a million.
std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto options = benchOptions(argc, argv, {"--entries"}, "tolvex_listing_memory_bench --entries N");
    const long entries = std::atol(options.at("--entries").c_str());
    if (entries <= 0) {
        std::fprintf(stderr, "tolvex_listing_memory_bench: --entries must be a positive number\n");
        return 2;
    }
    const std::size_t start = heapInUse();
    TFTPUnixList listing;
    char line[128];
    for (long i = 0; i < entries; ++i) {
        std::snprintf(line, sizeof line, "-rw-r--r--    1 1001     1001            0 Dec 22 01:22 entry-%06ld.dat", i);
        listing.ParseLine(line);
    }
    const std::size_t parsed = heapInUse();
    RemoteRows rows = remoteRows(listing);
    const std::size_t shown = heapInUse();
    const double n = double(entries);
    std::printf("listing memory: entries=%ld engine_B_per_entry=%.1f rows_B_per_entry=%.1f engine_MB=%.1f rows_MB=%.1f\n",
                entries, double(parsed - start) / n, double(shown - parsed) / n, double(parsed - start) / 1e6,
                double(shown - parsed) / 1e6);
    return rows.files.size() == std::size_t(entries) ? 0 : 1;
}
