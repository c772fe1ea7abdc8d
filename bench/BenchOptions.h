#pragma once
// The "--key value" words of a bench program's command line; a program without one of the
// words it needs says how it is called and ends.
#include "engine/NMFtp.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>

inline std::map<std::string, std::string> benchOptions(int argc, char** argv, std::initializer_list<const char*> needed,
                                                       const char* usage)
{
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    for (const char* key : needed) {
        if (options.count(key) == 0) {
            std::fprintf(stderr, "usage: %s\n", usage);
            std::exit(2);
        }
    }
    return options;
}

// The first line of a file: a password kept off the command line.
inline std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The bench server's login from --port, --user and --password-file.
inline void benchLogin(TNMFTP& ftp, const std::map<std::string, std::string>& options)
{
    ftp.Host = "127.0.0.1";
    ftp.Port = std::atoi(options.at("--port").c_str());
    ftp.UserID = options.at("--user");
    ftp.Password = firstLine(options.at("--password-file"));
}
