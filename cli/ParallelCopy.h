#pragma once
// Many files moved over several connections at once by the engine's job, with what failed told
// on stderr.
#include "cli/Session.h"
#include "engine/FtpJob.h"

#include <string>
#include <vector>

namespace tolvex::cli {

// Takes leading "-j N" / "--parallel N" off args; parallel keeps its value without one. Throws
// UsageError.
void takeParallel(std::vector<std::string>& args, int& parallel);

// A job over connections made like the session's, started at once so that they log in while the
// command still walks its folders; relative remote names are taken in remoteBase. Going out of
// scope unfinished drops the connections, with nothing moved that was not added.
class ParallelRun {
public:
    ParallelRun(Session& session, std::string command, int connections, std::string remoteBase);
    ParallelRun(const ParallelRun&) = delete;
    ParallelRun& operator=(const ParallelRun&) = delete;

    // Items start moving as they come; an item's After counts among the items of the same call.
    void add(std::vector<TJobItem> items);
    // Waits for every item; throws CommandError naming how many failed when any did, after each
    // was told.
    void finish();

private:
    // Meanwhile the session's connection, idle otherwise, asks the time of each download to come,
    // so that the connection moving it does without that round trip.
    void findTimesAhead();

    Session& session_;
    std::string command_;
    TFtpJob job_;
};

// Runs items over connections made like the session's, as a ParallelRun given them all at once.
void runParallel(Session& session, const std::string& command, std::vector<TJobItem> items, int connections);

}  // namespace tolvex::cli
