/*
 * Plays the source side of an XDND file drop, and posts window close requests, as a separate
 * client of the given X server. Both public calls take their Xlib functions from the table X()
 * loads at run time and open a display connection of their own. For a drop, a Session carries that
 * table, the connection and the two window ids: Send posts the drag messages, and WaitFor waits
 * for the target's answers. While it waits, WaitFor also serves selection requests, since the
 * target can ask for the file list before it answers.
 */
#include "xdnd_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>

#include <chrono>
#include <cstdio>

namespace {

// The types come from the Xlib headers through decltype, which is unevaluated: calls are
// type-checked, yet this code needs no link against libX11.
struct Xlib {
    decltype(&::XOpenDisplay) OpenDisplay;
    decltype(&::XCloseDisplay) CloseDisplay;
    decltype(&::XDefaultRootWindow) RootOf;
    decltype(&::XInternAtom) InternAtom;
    decltype(&::XCreateSimpleWindow) CreateSimpleWindow;
    decltype(&::XDestroyWindow) DestroyWindow;
    decltype(&::XSetSelectionOwner) SetSelectionOwner;
    decltype(&::XSendEvent) SendEvent;
    decltype(&::XPending) Pending;
    decltype(&::XNextEvent) NextEvent;
    decltype(&::XFlush) Flush;
    decltype(&::XChangeProperty) ChangeProperty;
    decltype(&::XTranslateCoordinates) TranslateCoordinates;
    decltype(&::XConnectionNumber) ConnectionFd;
};

template <typename F> bool Load(void* lib, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
}

// Loading runs once, on the first call, and its outcome is kept: after a failure each later call
// returns null without a retry. The library handle is not closed, because the pointers in the
// table must stay valid.
const Xlib* X() {
    static Xlib x{};
    static bool loaded = [] {
        void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        return Load(lib, "XOpenDisplay", x.OpenDisplay) && Load(lib, "XCloseDisplay", x.CloseDisplay) &&
               Load(lib, "XDefaultRootWindow", x.RootOf) && Load(lib, "XInternAtom", x.InternAtom) &&
               Load(lib, "XCreateSimpleWindow", x.CreateSimpleWindow) &&
               Load(lib, "XDestroyWindow", x.DestroyWindow) &&
               Load(lib, "XSetSelectionOwner", x.SetSelectionOwner) && Load(lib, "XSendEvent", x.SendEvent) &&
               Load(lib, "XPending", x.Pending) && Load(lib, "XNextEvent", x.NextEvent) &&
               Load(lib, "XFlush", x.Flush) && Load(lib, "XChangeProperty", x.ChangeProperty) &&
               Load(lib, "XTranslateCoordinates", x.TranslateCoordinates) &&
               Load(lib, "XConnectionNumber", x.ConnectionFd);
    }();
    return loaded ? &x : nullptr;
}

std::string FileUri(const std::string& path) {
    std::string uri = "file://";
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
            continue;
        }
        // Room for the percent sign, two digits and the terminating zero; c is unsigned, so the
        // number cannot grow beyond two digits.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        uri += hex;
    }
    return uri;
}

// Has no destructor: XdndDropFiles itself destroys the source window and closes the connection.
struct Session {
    const Xlib* x = nullptr;
    Display* dpy = nullptr;
    Window source = 0;
    Window target = 0;

    Atom A(const char* name) const { return x->InternAtom(dpy, name, False); }

    void Send(const char* type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.display = dpy;
        e.xclient.window = target;
        e.xclient.message_type = A(type);
        e.xclient.format = 32;
        // The source window goes first in each XDND message, so that the target knows where to
        // send its answers.
        e.xclient.data.l[0] = static_cast<long>(source);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        x->SendEvent(dpy, target, False, NoEventMask, &e);
        x->Flush(dpy);
    }

    void AnswerSelection(const XSelectionRequestEvent& r, const std::string& data) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = dpy;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        // None tells the requestor that the conversion was refused; it stays so for a target type
        // other than text/uri-list. Otherwise the property is filled before the notify goes out,
        // as the requestor reads it on that event.
        reply.xselection.property = None;
        if (r.target == A("text/uri-list")) {
            x->ChangeProperty(dpy, r.requestor, r.property, r.target, 8, PropModeReplace,
                              reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
            reply.xselection.property = r.property;
        }
        x->SendEvent(dpy, r.requestor, False, NoEventMask, &reply);
        x->Flush(dpy);
    }

    // Serves selection requests until a client message of the type comes;
    // its data.l[1] is returned, or -1 after the time-out.
    long WaitFor(const char* type, const std::string& data, int timeoutMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            // Xlib's own queue is checked before the socket: events already read from the
            // connection would not wake poll. The 50 ms limit lets the loop look at the deadline
            // again.
            if (x->Pending(dpy) == 0) {
                pollfd p{x->ConnectionFd(dpy), POLLIN, 0};
                poll(&p, 1, 50);
                continue;
            }
            XEvent e{};
            x->NextEvent(dpy, &e);
            if (e.type == SelectionRequest) AnswerSelection(e.xselectionrequest, data);
            if (e.type == ClientMessage && e.xclient.message_type == A(type)) return e.xclient.data.l[1];
        }
        return -1;
    }
};

} // namespace

bool XdndDropFiles(const std::string& display, uint64_t window, int x, int y, const std::vector<std::string>& paths) {
    Session s;
    s.x = X();
    if (!s.x) return false;
    s.dpy = s.x->OpenDisplay(display.c_str());
    if (!s.dpy) return false;
    Window root = s.x->RootOf(s.dpy);
    // Never mapped; it exists to own the selection and to receive the target's messages.
    s.source = s.x->CreateSimpleWindow(s.dpy, root, 0, 0, 1, 1, 0, 0, 0);
    s.target = static_cast<Window>(window);
    std::string data;
    for (const std::string& p : paths) data += FileUri(p) + "\r\n";

    int rootX = 0, rootY = 0;
    Window child = 0;
    s.x->TranslateCoordinates(s.dpy, s.target, root, x, y, &rootX, &rootY, &child);
    // Ownership comes before the first message, so a target that asks for the data at once finds
    // an owner.
    s.x->SetSelectionOwner(s.dpy, s.A("XdndSelection"), s.source, CurrentTime);
    // The top byte holds the protocol version, 5. Bit 0 stays clear, meaning that the types
    // offered all fit in this message.
    s.Send("XdndEnter", 5L << 24, static_cast<long>(s.A("text/uri-list")), 0, 0);
    // The position is in root coordinates, x in the upper 16 bits: root point (300, 30) is sent as
    // 300 * 65536 + 30 = 19660830.
    s.Send("XdndPosition", 0, (static_cast<long>(rootX) << 16) | rootY, CurrentTime,
           static_cast<long>(s.A("XdndActionCopy")));
    long status = s.WaitFor("XdndStatus", data, 5000);
    // The sign test is needed because -1, the time-out value, has bit 0 set as well and would pass
    // for an acceptance.
    bool accepted = status >= 0 && (status & 1) != 0;
    if (accepted) {
        s.Send("XdndDrop", 0, CurrentTime, 0, 0);
        accepted = s.WaitFor("XdndFinished", data, 5000) >= 0;
    } else {
        // Ends the drag on the target's side after a refusal and after a time-out alike.
        s.Send("XdndLeave", 0, 0, 0, 0);
    }
    s.x->DestroyWindow(s.dpy, s.source);
    s.x->CloseDisplay(s.dpy);
    return accepted;
}

// True means that the request was sent, not that the window has closed; a caller has to wait for
// that itself.
bool XCloseWindow(const std::string& display, uint64_t window) {
    const Xlib* x = X();
    if (!x) return false;
    Display* dpy = x->OpenDisplay(display.c_str());
    if (!dpy) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = dpy;
    e.xclient.window = static_cast<Window>(window);
    e.xclient.message_type = x->InternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(x->InternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    x->SendEvent(dpy, static_cast<Window>(window), False, NoEventMask, &e);
    x->Flush(dpy);
    x->CloseDisplay(dpy);
    return true;
}
