#pragma once

#include <ctime>
#include <string>
#include <vector>

// The lines of "qr.log" in the current directory without their 24-character time text and the
// two blanks after it: "<indent> - <message>". An empty line (written for an empty message)
// stays empty.
std::vector<std::string> LogLines();

// The messages of the lines at one level, in order.
std::vector<std::string> LogMessagesAt(int level);
// The messages of every line, whatever its level, in order.
std::vector<std::string> LogMessages();

// "<indent> - <message>" as LogLines gives it.
std::string LogLine(int level, const std::string& message);

// A whole line as LogMessage writes it at the time `when`, CR LF included.
std::string StampedLogLine(std::time_t when, int level, const std::string& message);
