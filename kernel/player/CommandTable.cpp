#include "kernel/player/CommandTable.h"

#include "kernel/acc/PercentCoding.h"
#include "kernel/player/InvokeCommand.h"
#include "kernel/player/LeadingNumber.h"
#include "kernel/player/Session.h"

void CommandTable::RegisterCommands()
{
    table_.clear();
    table_["SetMeta"][3] = &CommandTable::SetMetaThunk;
    table_["SetZNB"][1] = &CommandTable::SetZnbThunk;
    table_["StartLoad"][1] = &CommandTable::StartLoadThunk;
    table_["StopLoad"][0] = &CommandTable::StopLoadThunk;
    table_["Heartbeat"][1] = &CommandTable::HeartbeatThunk;
}

void CommandTable::DispatchCommand(const InvokeCommand& command)
{
    auto name = table_.find(command.name);
    if (name == table_.end())
        return;
    auto handler = name->second.find(command.arguments.size());
    if (handler == name->second.end())
        return;
    std::vector<std::string> values;
    for (const InvokeArgument& argument : command.arguments)
        values.push_back(argument.value);
    (this->*(handler->second))(values);
}

void CommandTable::SetMetaThunk(const std::vector<std::string>& a)
{
    session->SetMeta(ReadLeadingInt(a[0]), ReadLeadingInt(a[1]), PercentDecode(a[2]));
}

void CommandTable::SetZnbThunk(const std::vector<std::string>& a) { session->SetZNB(PercentDecode(a[0])); }

void CommandTable::StartLoadThunk(const std::vector<std::string>& a) { session->StartLoad(ReadLeadingInt(a[0])); }

void CommandTable::StopLoadThunk(const std::vector<std::string>&) { session->StopLoad(); }

void CommandTable::HeartbeatThunk(const std::vector<std::string>& a) { session->Heartbeat(ReadLeadingInt(a[0])); }
