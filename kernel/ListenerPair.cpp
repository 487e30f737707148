#include "ListenerPair.h"

int SessionPort = 11300;
int EnginePort = 17171;

// Placeholder until the player front end lands: nothing is bound yet.
void StartListeners(ListenerPair*) {}

void StopListeners(ListenerPair*) {}
