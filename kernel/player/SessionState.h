// The life of a player session.
#pragma once

enum SessionState {
    SessionValidate = 0,  // new; no resource description yet
    SessionReady = 1,
    SessionLoading = 2,
    SessionClosing = 3,   // the connection has ended; the next session pass ends the session
};
