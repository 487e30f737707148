// Publication of the session port in the Flash shared objects: "VexaService.sol" with the entry
// "ACC" holding "port", in every site folder of both Flash storage roots.
#pragma once

#include <cstdint>
#include <string>

struct PortPublishJob;

// Kernel thread. Writes the job's port into the shared objects of both storage roots.
void PublishServicePort(PortPublishJob* job);

// Kernel thread. The steps of one publication, for one storage root. Paths are Windows paths.
void PublishPortInRoot(const std::string& root, uint16_t port);
// The first folder of the root (case-insensitive name order) whose name has 8 characters, or a
// new one with a random name. False when the root cannot be listed or the folder not created.
bool FindOrCreateRandomFolder(const std::string& root, std::string* folder);
// Eight capital letters, from a generator seeded with the time in seconds.
std::string RandomFolderName();
void PublishPortInDomainFolders(const std::string& folder, uint16_t port);
// Writes the port into the site folder's "VexaService.sol", keeping the file's other entries;
// a file whose "ACC" already holds the port is not written. A file that cannot be read in full is
// kept whole as "VexaService.sol.bad" and replaced by one with the entries read before the
// failure and "ACC". Temporary files left by an unfinished save are removed; a failed save is
// logged with its reason.
bool WriteServiceSol(const std::string& siteFolder, uint16_t port);
