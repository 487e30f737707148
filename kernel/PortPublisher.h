// Publication of the session port in the Flash shared objects.
#pragma once

struct PortPublishJob;

// Kernel thread. Writes the job's port into the shared objects of both storage roots.
void PublishServicePort(PortPublishJob* job);
