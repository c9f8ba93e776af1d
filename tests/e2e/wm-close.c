/* Closes a program's windows as a window manager would when the user clicks the close button:
 * a WM_DELETE_WINDOW client message to each visible top-level window whose _NET_WM_PID is PID.
 * (Under Xvfb there is no window manager, and destroying the window from outside would not be
 * what a user does.) Prints the windows it sent to; exits 1 when there was none.
 *   wm-close PID                cc -o wm-close wm-close.c -lX11 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

static long window_pid(Display *d, Window w, Atom pid_atom) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = NULL;
    long pid = -1;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        data && n == 1 && format == 32)
        pid = (long)*(unsigned long *)data;
    if (data) XFree(data);
    return pid;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fputs("usage: wm-close PID\n", stderr);
        return 2;
    }
    const long pid = strtol(argv[1], NULL, 10);
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fputs("wm-close: cannot open display\n", stderr);
        return 2;
    }
    Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);

    Window root = DefaultRootWindow(d), parent, *children = NULL;
    unsigned int count = 0;
    int sent = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attrs;
            if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
            if (window_pid(d, children[i], pid_atom) != pid) continue;
            XEvent ev = {0};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = children[i];
            ev.xclient.message_type = protocols;
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = (long)delete_window;
            ev.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, children[i], False, NoEventMask, &ev);
            printf("0x%lx\n", (unsigned long)children[i]);
            ++sent;
        }
        if (children) XFree(children);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return sent ? 0 : 1;
}
