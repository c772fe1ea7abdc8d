#pragma once
// How a rate and a time left read wherever a transfer shows them.
#include <QString>

#include <cstdint>

QString rateText(double bytesPerSecond);
// m:ss, or h:mm:ss from an hour on.
QString durationText(std::int64_t seconds);
