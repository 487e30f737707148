// The highest manifest serial accepted so far, kept in the data folder so that an older signed
// manifest cannot be replayed. Updater thread.
#pragma once

#include <cstdint>
#include <string>

// 0 when nothing was accepted yet or the file cannot be read.
uint64_t ReadAcceptedSerial(const std::string& dataDir);
// Written to a temporary file and renamed into place; false on any write error.
bool StoreAcceptedSerial(const std::string& dataDir, uint64_t serial);

extern const char* const AcceptedSerialFileName;
