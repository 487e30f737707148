#include "host/client/UiLoop.h"

#include <glib-unix.h>
#include <glib.h>

#include "platform/Window.h"

namespace {

struct LoopState {
    GMainLoop* loop;
    int exitCode = 0;
};

gboolean DispatchQueued(gint, GIOCondition, gpointer data)
{
    auto* state = static_cast<LoopState*>(data);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            state->exitCode = static_cast<int>(static_cast<intptr_t>(message.wParam));
            g_main_loop_quit(state->loop);
            return G_SOURCE_REMOVE;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int RunUiLoop()
{
    LoopState state{g_main_loop_new(nullptr, FALSE)};
    guint source = g_unix_fd_add(platform::MessageQueueWakeFd(), G_IO_IN, DispatchQueued, &state);
    g_main_loop_run(state.loop);
    if (g_main_context_find_source_by_id(nullptr, source) != nullptr)
        g_source_remove(source);
    g_main_loop_unref(state.loop);
    return state.exitCode;
}
