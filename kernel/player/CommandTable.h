// A session's commands: name to argument count to handler. Kernel thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

class Session;
struct InvokeCommand;

class CommandTable {
public:
    typedef void (CommandTable::*Handler)(const std::vector<std::string>& arguments);

    explicit CommandTable(Session* session) : session(session) {}

    // The five commands of the player.
    void RegisterCommands();
    // Runs the command's handler; an unknown name or a wrong argument count does nothing.
    void DispatchCommand(const InvokeCommand& command);

    Session* session;

private:
    void SetMetaThunk(const std::vector<std::string>& arguments);
    void SetZnbThunk(const std::vector<std::string>& arguments);
    void StartLoadThunk(const std::vector<std::string>& arguments);
    void StopLoadThunk(const std::vector<std::string>& arguments);
    void HeartbeatThunk(const std::vector<std::string>& arguments);

    std::map<std::string, std::map<size_t, Handler>> table_;
};
