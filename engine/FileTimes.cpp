/*
 * Converts between the 14-digit UTC time text of FTP and time_t, and reads or sets a local file's
 * modification time. The parser checks the digits first and the field ranges after, so its number
 * conversions cannot throw.
 */
#include "engine/FileTimes.h"

#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

std::optional<std::time_t> ParseFtpTime(const std::string& text)
{
    if (text.size() < 14)
        return std::nullopt;
    for (std::size_t i = 0; i < 14; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
    // Only a fraction of a second may follow.
    const std::string rest = text.substr(14);
    if (!rest.empty() && rest[0] != '.')
        return std::nullopt;
    for (std::size_t i = 1; !rest.empty() && rest[0] == '.' && i < rest.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(rest[i])))
            return std::nullopt;
    const auto number = [&](std::size_t from, std::size_t count) { return std::stoi(text.substr(from, count)); };
    std::tm tm{};
    tm.tm_year = number(0, 4) - 1900;
    tm.tm_mon = number(4, 2) - 1;
    tm.tm_mday = number(6, 2);
    tm.tm_hour = number(8, 2);
    tm.tm_min = number(10, 2);
    tm.tm_sec = number(12, 2);
    // Second 60 passes as a leap second, which timegm carries into the next minute. Lower bounds
    // are tested only for month and day, because digits cannot give a negative hour, minute or
    // second.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        return std::nullopt;
    const std::time_t when = ::timegm(&tm);
    // timegm signals failure with -1, which is also 19691231235959, so that one second counts as
    // no time.
    if (when == std::time_t(-1))
        return std::nullopt;
    return when;
}

std::string FormatFtpTime(std::time_t time)
{
    std::tm tm{};
    ::gmtime_r(&time, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::optional<std::time_t> LocalFileTime(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return st.st_mtime;
}

bool SetLocalFileTime(const std::string& path, std::time_t time)
{
    // UTIME_OMIT leaves the access time as it is; the modification time gets whole seconds.
    const timespec times[2] = {{0, UTIME_OMIT}, {time, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}
