// The record of the periodic publication of the session port.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/FileReplace.h"

// What a publication leaves for the kernel's next passes: files it had to leave for now. Kernel
// thread only.
struct PublishFollowUp {
    bool retryPending = false;  // a file waits: publish it again from retryAtMs on
    int retryAtMs = 0;
    // Site folders whose file is tried again on the retry: it was being written, or it was just
    // written and is looked at once more.
    std::set<std::string> pending;
    std::set<std::string> waiting;  // files left because they were being written
    // What was logged in this publication interval (one line per file and kind of trouble).
    std::set<std::string> logged;
    // The files as this kernel last wrote them: one found so is not a player's write in progress,
    // however recent.
    std::map<std::string, platform::FileIdentity> written;
};

struct PortPublishJob {
    int lastRunMs = 0;   // clock value of the last publication
    uint16_t port = 0;   // the port to publish
    PublishFollowUp followUp;
};
