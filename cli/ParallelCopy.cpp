#include "cli/ParallelCopy.h"

#include "cli/Errors.h"
#include "cli/OneLine.h"
#include "cli/Places.h"

#include <cstdio>

namespace tolvex::cli {

void takeParallel(std::vector<std::string>& args, int& parallel)
{
    while (!args.empty() && (args[0] == "-j" || args[0] == "--parallel")) {
        if (args.size() < 2)
            throw UsageError(args[0] + " wants a number of connections");
        parallel = parseParallel(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
}

void runParallel(Session& session, const std::string& command, std::vector<TJobItem> items, int connections)
{
    TFtpJob job(std::move(items), session.prepareLike());
    job.Connections = connections;
    job.TransferMode = session.mode();
    // Relative remote names mean what they mean on this connection.
    ReturnPoint here(session);
    job.RemoteBase = here.remote();
    here.settle();
    job.Start();
    job.Wait();
    std::size_t failed = 0, files = 0;
    for (std::size_t i = 0; i < job.Count(); ++i) {
        if (job.Item(i).Kind == TJobItemKind::File)
            ++files;
        const TJobItemStatus status = job.Status(i);
        if (status.State == TJobItemState::Done)
            continue;
        ++failed;
        const TJobItem& item = job.Item(i);
        const std::string& name = item.Direction == TJobDirection::Download ? item.Remote : item.Local;
        std::fprintf(stderr, "tolvex-cli: %s: %s: %s\n", command.c_str(), displayText(name).c_str(),
                     displayText(oneLine(status.Reply.empty() ? "not moved" : status.Reply)).c_str());
    }
    if (failed)
        throw CommandError(command + ": " + std::to_string(failed) + " of " + std::to_string(job.Count()) +
                           " entries failed");
}

}  // namespace tolvex::cli
