// Publication of the session port in the Flash shared objects: "VexaService.sol" with the entry
// "ACC" holding "port", in every site folder of both Flash storage roots.
#pragma once

#include <cstdint>
#include <string>

struct PortPublishJob;
struct PublishFollowUp;

// How long after a file was found being written the publication is tried again.
constexpr int PublishRetryDelayMs = 300;

// Kernel thread. Writes the job's port into the shared objects of both storage roots. Files that
// are being written are left for now and the job asks for a retry (PublishRetryDue).
void PublishServicePort(PortPublishJob* job);
// Kernel thread. Publishes again only into the files left for a retry (being written, or just
// written and looked at once more).
void RetryServicePort(PortPublishJob* job);
// Kernel thread, as the kernel thread ends. Publishes the job's port (0 at the stop), waiting
// about a second at most for files being written.
void PublishFinalPort(PortPublishJob* job);
// Kernel thread. Whether the job waits for a retry that is due at the clock value now.
bool PublishRetryDue(const PortPublishJob& job, int now);
// Kernel thread. Milliseconds until the job's retry is due (0 when it is), or -1 when none waits.
int PublishRetryWaitMs(const PortPublishJob& job, int now);

// Kernel thread. The steps of one publication, for one storage root. Paths are Windows paths.
void PublishPortInRoot(const std::string& root, uint16_t port, PublishFollowUp& followUp);
// The first folder of the root (case-insensitive name order) whose name has 8 characters, or a
// new one with a random name. False when the root cannot be listed or the folder not created.
bool FindOrCreateRandomFolder(const std::string& root, std::string* folder);
// Eight capital letters, from a generator seeded with the time in seconds.
std::string RandomFolderName();
void PublishPortInDomainFolders(const std::string& folder, uint16_t port, PublishFollowUp& followUp);
// Writes the port into the site folder's "VexaService.sol", keeping the file's other entries;
// a file whose "ACC" already holds the port is not written. The file is shared with the players
// that write it: it is replaced only while it is still the file read (else it is read again, a
// few times), and looked at once more on a retry after it was written (a player's save that raced
// the rename undoes the port); one being written (modified moments ago, or cut short) is left for
// a retry; one the kernel may not open for writing is left as it is, with one log line. A file
// that cannot be read in full (and is not being written) is kept whole, with its mode, as
// "VexaService.sol.bad" and replaced by one with the entries read before the failure and "ACC".
// The kernel's own temporary files ("VexaService.sol.vexa-tmp." and six characters) left by an
// unfinished save are removed; a failed save is logged with its reason.
bool WriteServiceSol(const std::string& siteFolder, uint16_t port, PublishFollowUp& followUp);
