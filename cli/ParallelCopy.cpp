/*
 * Copies a list of entries over several connections and reports the ones that failed. A
 * ParallelRun starts its job held, add() queues items, and finish() releases the job, waits for it
 * and throws if an entry is not done. runParallel takes a complete list through these steps in one
 * call.
 */
#include "cli/ParallelCopy.h"

#include "cli/Errors.h"
#include "cli/OneLine.h"
#include "cli/Places.h"

#include <cstdio>

namespace tolvex::cli {

// Takes the option off the front of args as often as it is repeated there, the last number
// winning. Words behind any other word are left for the caller.
void takeParallel(std::vector<std::string>& args, int& parallel)
{
    while (!args.empty() && (args[0] == "-j" || args[0] == "--parallel")) {
        if (args.size() < 2)
            throw UsageError(args[0] + " wants a number of connections");
        parallel = parseParallel(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
}

ParallelRun::ParallelRun(Session& session, std::string command, int connections, std::string remoteBase)
    : session_(session), command_(std::move(command)), job_({}, session.prepareLike())
{
    job_.Connections = connections;
    job_.TransferMode = session.mode();
    job_.RemoteBase = std::move(remoteBase);
    // Held before it starts, and released only in finish(), after the items have been added.
    job_.Hold();
    job_.Start();
}

void ParallelRun::add(std::vector<TJobItem> items)
{
    // After counts from the start of the added batch, so it is shifted by what the job already
    // holds: with 5 items there, 2 becomes 7. A negative value means no dependency and stays.
    const auto first = static_cast<std::int64_t>(job_.Count());
    for (TJobItem& item : items)
        if (item.After >= 0)
            item.After += first;
    job_.Add(std::move(items));
}

// Uses the session's own connection, idle while the job copies, to look up times for downloads
// that have none and are not finished.
void ParallelRun::findTimesAhead()
{
    TNMFTP& ftp = session_.ftp();
    for (std::size_t i = 0; i < job_.Count() && job_.Running(); ++i) {
        const TJobItem& item = job_.Item(i);
        const TJobItemState state = job_.Status(i).State;
        if (item.Kind != TJobItemKind::File || item.Direction != TJobDirection::Download || item.Time ||
            state == TJobItemState::Done || state == TJobItemState::Failed)
            continue;
        // Where this connection cannot tell, the job's connections ask for themselves.
        try {
            // Replies 500 to 502 say that the server does not know the command, so asking for
            // further files is pointless. Another refusal concerns this file only, and the loop
            // goes on.
            if (const std::optional<std::time_t> time = ftp.ModifiedTime(item.Remote))
                job_.SetTime(i, *time);
            else if (ftp.ReplyNumber >= 500 && ftp.ReplyNumber <= 502)
                return;
        } catch (const Exception&) {
            // Looking ahead is only a help, so an error here ends it without failing the copy.
            return;
        }
    }
}

void ParallelRun::finish()
{
    job_.Release();
    if (job_.KeepTimes)
        findTimesAhead();
    job_.Wait();
    std::size_t failed = 0;
    for (std::size_t i = 0; i < job_.Count(); ++i) {
        const TJobItemStatus status = job_.Status(i);
        // After the wait, whatever is not Done counts as failed, even an entry that has no reply
        // to show.
        if (status.State == TJobItemState::Done)
            continue;
        ++failed;
        const TJobItem& item = job_.Item(i);
        const std::string& name = item.Direction == TJobDirection::Download ? item.Remote : item.Local;
        std::fprintf(stderr, "tolvex-cli: %s: %s: %s\n", command_.c_str(), displayText(name).c_str(),
                     displayText(oneLine(status.Reply.empty() ? "not moved" : status.Reply)).c_str());
    }
    if (failed)
        throw CommandError(command_ + ": " + std::to_string(failed) + " of " + std::to_string(job_.Count()) +
                           " entries failed");
}

void runParallel(Session& session, const std::string& command, std::vector<TJobItem> items, int connections)
{
    // Relative remote names mean what they mean on this connection.
    ReturnPoint here(session);
    here.settle();
    ParallelRun run(session, command, connections, here.remote());
    run.add(std::move(items));
    run.finish();
}

}  // namespace tolvex::cli
