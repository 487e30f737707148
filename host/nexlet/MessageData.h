// Base of the records handed to the statistics library.
#pragma once

class MessageData {
public:
    MessageData() = default;
    virtual ~MessageData() = default;
};
