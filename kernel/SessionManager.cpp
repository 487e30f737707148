#include "SessionManager.h"

// Placeholder until player sessions land: there are no sessions to serve.
void SessionManager::Tick(int) { (void)server_; }
