// The session side of the kernel server. Kernel thread only.
#pragma once

class KernelServer;
class SessionManager;
struct PortPublishJob;

class SessionHost {
public:
    SessionManager* sessionManager = nullptr;
    PortPublishJob* publishJob = nullptr;
    KernelServer* server = nullptr;
    int lastTickMs = 0;  // clock value of the last session pass
};
