#include "ProtocEncode.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/TempPrefix.h"

namespace testing_support {

std::string EncodePushMessage(const std::string& text)
{
    TempDir dir;
    std::string input = dir.dir() + "/message.txt";
    std::string output = dir.dir() + "/message.bin";
    {
        std::ofstream out(input, std::ios::binary);
        out << text;
    }
    std::string command = std::string("'") + PROTOC_EXECUTABLE + "' --encode=ZNBProto1.PushMessage -I '" +
                          PUSH_PROTO_DIR + "' push_message.proto < '" + input + "' > '" + output + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("protoc --encode failed for: " + text);
    std::ifstream in(output, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace testing_support
