// Key pairs and manifest signatures for the update server.
//   VexaUpdateSign keygen <private.pem>        writes a new private key, prints the public key
//   VexaUpdateSign pubkey <private.pem>        prints the public key (VEXA_UPDATE_PUBLIC_KEY)
//   VexaUpdateSign sign <private.pem> <file>   writes <file>.sig beside the manifest
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "UpdateSigning.h"
#include "cmdline/CommandLine.h"

namespace {

const char* const Program = "VexaUpdateSign";

// The whole file; false with the reason (strerror) in *why.
bool ReadAll(const char* path, std::string& bytes, std::string* why)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        *why = std::strerror(errno);
        return false;
    }
    bytes = text.str();
    return true;
}

// Writes a temporary file beside path and renames it into place; false with what failed and why.
bool WriteAll(const std::string& path, const std::string& bytes, bool secret, std::string* why)
{
    const std::string temporary = path + ".new";
    // A private key is never readable by others, not even for a moment: the file is made afresh
    // with its mode, never reused with another's.
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, secret ? 0600 : 0644);
    if (fd < 0) {
        *why = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *why = "cannot write " + temporary + ": " + std::strerror(n < 0 ? errno : EIO);
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        *why = "cannot write " + temporary + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *why = "cannot rename " + temporary + " to " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

int Fail(const std::string& message)
{
    std::cerr << Program << ": " << message << "\n";
    return 1;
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
    line.Epilogue("Exit codes: 0 done, 1 a file cannot be read or written or holds no Ed25519 key (said on\n"
                  "standard error with the reason), 2 bad command line. keygen never overwrites a file; keep the\n"
                  "private key outside any source tree.");
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    // The rest reads the command and its files as argv[1..] (options are taken out).
    std::vector<char*> operands = line.OperandArgv(argv[0]);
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
        if (lstat(argv[2], &info) == 0)
            return Fail(std::string(argv[2]) + " exists; not overwritten");
        if (!GenerateSigningKey(pem, publicKey))
            return Fail("cannot make an Ed25519 key: the cryptography library refused");
        std::string why;
        if (!WriteAll(argv[2], pem, true, &why))
            return Fail("cannot write the key: " + why);
        std::cout << publicKey << "\n";
        return 0;
    }
    std::string why;
    if (!ReadAll(argv[2], pem, &why))
        return Fail(std::string("cannot read the key ") + argv[2] + ": " + why);
    if (command == "pubkey" && argc == 3) {
        if (!PublicKeyOf(pem, publicKey))
            return Fail(std::string(argv[2]) + " is not an Ed25519 private key (PEM)");
        std::cout << publicKey << "\n";
        return 0;
    }
    if (command == "sign" && argc == 4) {
        std::string manifest;
        std::string signature;
        if (!ReadAll(argv[3], manifest, &why))
            return Fail(std::string("cannot read the manifest ") + argv[3] + ": " + why);
        if (!SignManifest(pem, manifest, signature))
            return Fail(std::string("cannot sign with ") + argv[2] + ": not an Ed25519 private key (PEM)");
        if (!WriteAll(std::string(argv[3]) + ".sig", signature + "\n", false, &why))
            return Fail("cannot write the signature: " + why);
        return 0;
    }
    return Usage();
}
