#pragma once
// The transfer queue of one site kept between runs: what had not arrived when the window closed
// or lost the connection, offered again the next time it connects there. One file per site in
// the data folder, written whole or not at all; names are bytes and stay bytes.
#include "engine/FtpJob.h"

#include <filesystem>
#include <string>
#include <vector>

// The site a queue belongs to: the login and the server.
std::string queueSite(const std::string& user, const std::string& host, int port);
std::filesystem::path queueFile(const std::string& site);

// The items as they are to be offered; an empty list removes the file. Raises EWriteError.
void saveQueue(const std::string& site, const std::vector<TJobItem>& items);
// Nothing where no file is; a damaged line is left out, the others kept. Raises EFOpenError for
// a file that cannot be read.
std::vector<TJobItem> loadQueue(const std::string& site);
