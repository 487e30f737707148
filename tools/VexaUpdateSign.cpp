// Key pairs and manifest signatures for the update server.
//   VexaUpdateSign keygen <private.pem>        writes a new private key, prints the public key
//   VexaUpdateSign pubkey <private.pem>        prints the public key (VEXA_UPDATE_PUBLIC_KEY)
//   VexaUpdateSign sign <private.pem> <file>   writes <file>.sig beside the manifest
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "UpdateSigning.h"
#include "cmdline/CommandLine.h"

namespace {

bool ReadAll(const char* path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    bytes = text.str();
    return true;
}

bool WriteAll(const std::string& path, const std::string& bytes, bool secret)
{
    std::string temporary = path + ".new";
    // A private key is never readable by others, not even for a moment.
    mode_t previous = umask(secret ? 077 : 022);
    struct RestoreMask {
        mode_t mask;
        ~RestoreMask() { umask(mask); }
    } restore{previous};
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << bytes;
        out.close();
        if (!out)
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

const char* const Commands = "keygen <private.pem> | pubkey <private.pem> | sign <private.pem> <manifest>";

}  // namespace

int main(int argc, char** argv)
{
    cmdline::CommandLine line("VexaUpdateSign", Commands,
                              "Key pairs and manifest signatures for the update server's operators:\n"
                              "  keygen <private.pem>          writes a new private key, prints the public key\n"
                              "  pubkey <private.pem>          prints the public key (for VEXA_UPDATE_PUBLIC_KEY)\n"
                              "  sign <private.pem> <manifest> writes <manifest>.sig beside the manifest");
    line.Operands(2, 3);
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    // The rest reads the command and its files as argv[1..] (options are taken out).
    std::vector<char*> operands{argv[0]};
    for (const std::string& operand : line.OperandList())
        operands.push_back(const_cast<char*>(operand.c_str()));
    operands.push_back(nullptr);
    argc = static_cast<int>(operands.size()) - 1;
    argv = operands.data();
    auto Usage = [&line] { return line.UsageError(std::string("expected ") + Commands); };
    const std::string verb = argv[1];
    if (!((verb == "keygen" || verb == "pubkey") && argc == 3) && !(verb == "sign" && argc == 4))
        return Usage();
    std::string command = argv[1];
    std::string pem;
    std::string publicKey;
    if (command == "keygen" && argc == 3) {
        struct stat info;
        if (stat(argv[2], &info) == 0) {
            std::cerr << argv[2] << " exists; not overwritten\n";
            return 1;
        }
        if (!GenerateSigningKey(pem, publicKey) || !WriteAll(argv[2], pem, true)) {
            std::cerr << "cannot make or write the key\n";
            return 1;
        }
        std::cout << publicKey << "\n";
        return 0;
    }
    if (!ReadAll(argv[2], pem)) {
        std::cerr << "cannot read " << argv[2] << "\n";
        return 1;
    }
    if (command == "pubkey" && argc == 3) {
        if (!PublicKeyOf(pem, publicKey)) {
            std::cerr << "not an Ed25519 private key\n";
            return 1;
        }
        std::cout << publicKey << "\n";
        return 0;
    }
    if (command == "sign" && argc == 4) {
        std::string manifest;
        std::string signature;
        if (!ReadAll(argv[3], manifest)) {
            std::cerr << "cannot read " << argv[3] << "\n";
            return 1;
        }
        if (!SignManifest(pem, manifest, signature) || !WriteAll(std::string(argv[3]) + ".sig", signature + "\n", false)) {
            std::cerr << "cannot sign\n";
            return 1;
        }
        return 0;
    }
    return Usage();
}
