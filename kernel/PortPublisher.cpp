#include "PortPublisher.h"

// Placeholder until the shared-object writer lands.
void PublishServicePort(PortPublishJob*) {}
