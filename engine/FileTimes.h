#pragma once
// Modification times as FTP carries them (YYYYMMDDHHMMSS in UTC, as MDTM answers, MFMT takes
// and MLSD's modify fact holds) and as the local file system keeps them.
#include <ctime>
#include <optional>
#include <string>

// The time at the start of text (fractions of a second ignored); none when it is not one.
std::optional<std::time_t> ParseFtpTime(const std::string& text);
std::string FormatFtpTime(std::time_t time);

std::optional<std::time_t> LocalFileTime(const std::string& path);
// False when the file system would not take it.
bool SetLocalFileTime(const std::string& path, std::time_t time);
