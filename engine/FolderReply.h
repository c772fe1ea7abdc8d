#pragma once
#include <string>

// The folder a 257 reply names, with its doubled quotes made single; empty without quotes.
std::string QuotedFolder(const std::string& reply);
