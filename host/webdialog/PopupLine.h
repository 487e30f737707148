// The web dialog windows' report on standard output: one "popup ..." line per event, line breaks
// in what they were given written as \r and \n. Any thread.
#pragma once

#include <string>

void PrintPopupLine(const std::string& text);
