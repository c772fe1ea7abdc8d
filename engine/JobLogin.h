#pragma once
// The login of a job's extra connections: the main connection's server, proxy, user, mode,
// time-outs and encryption, so that none of them is made in a weaker way than the main one.
#include "engine/FtpJob.h"

#include <string>

// password is given apart: a front end may keep it out of the main component once logged in.
// A certificate the user trusted for the main connection only is trusted on these as well, and
// no other.
TFtpJob::Prepare LoginLike(const TNMFTP& main, std::string password);
