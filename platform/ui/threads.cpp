// Second threads of the program.  The message layer counts them, so that the
// headless loop knows a posted message may still come.
#include <system_error>
#include <thread>

#include "platform/ui/ui_internal.h"

struct ProgramThread {
    std::thread thread;
};

ProgramThread* CreateThread(void (*routine)()) {
    PostingThreadsChange(+1);
    auto* t = new ProgramThread;
    try {
        t->thread = std::thread([routine] {
            routine();
            PostingThreadsChange(-1);
        });
    } catch (const std::system_error&) {
        delete t;
        PostingThreadsChange(-1);
        return nullptr;
    }
    return t;
}

void JoinThread(ProgramThread*& thread) {
    if (!thread) return;
    thread->thread.join();
    delete thread;
    thread = nullptr;
}
