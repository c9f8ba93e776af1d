/* Watches the whole X screen while a program starts, as a person would see it: launches the
 * program, grabs the root window in a loop, keeps one signature per 8x8-pixel block and writes
 * down each moment the picture changed. A change confined to a few narrow vertical strips (an
 * overlay scrollbar fading, a text caret blinking) does not count as the picture changing.
 * Once the picture has stood still for the quiet period, the program is closed as a user
 * closes a window (WM_DELETE_WINDOW; killed when it does not go).
 *
 *   screen-watch [-q QUIET_MS] [-t TIMEOUT_MS] [-i PERIOD_MS] [-w STRIP_PX] [-k STRIPS]
 *                [-c CLOSE_MS] [-s PNM_FILE] [-x] -- PROGRAM [ARGS...]
 *   cc -O2 -o screen-watch screen-watch.c -lXext -lX11
 *
 * With -x the program is only a trigger (say, xdotool clicking a button in a window already
 * open): watching goes on after it ends, and the changes it set off are what is printed.
 * Prints, times in milliseconds since the launch:
 *   launched T       the launch on the wall clock (ms since 1970), to line up the program's own logs
 *   change T BLOCKS X Y W H picture|strips   every change: changed blocks and their bounding box
 *   first T          the first change of the picture (the window appeared)
 *   final T          the last change of the picture: from here on it stood still
 *   settled T        the first change from which on the screen showed the final picture, give
 *                    or take a few 64x64 tiles (see picture): an overlay scrollbar fading out, or
 *                    strips wider than -w, do not hold it back
 *   frames N         screens grabbed
 *   picture TILES    the last screen grabbed, one hex byte per 64x64-pixel tile, row by row (its
 *                    mean brightness): the same program on the same data ends on the same
 *                    picture, give or take antialiasing and the few tiles a scrollbar was in
 *   pss KB           the memory of the program's whole process group (its helpers included) once
 *                    the picture had stood still, as the sum of their proportional set sizes
 *   closed HOW       how the program ended: window (closed by its window), killed, exited early
 * Exit status 0 when the picture settled, 1 when it never did (timeout, program ended first),
 * 2 on usage or display errors. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { BLOCK = 8 };

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void sleep_ms(double ms) {
    if (ms <= 0) return;
    struct timespec ts = {(time_t)(ms / 1e3), (long)((ms - (time_t)(ms / 1e3) * 1e3) * 1e6)};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {}
}

struct grabber {
    Display *d;
    Window root;
    int width, height;
    XImage *image;
    XShmSegmentInfo shm;
    int use_shm;
};

static int grabber_open(struct grabber *g) {
    memset(g, 0, sizeof *g);
    g->d = XOpenDisplay(NULL);
    if (!g->d) return 0;
    int screen = DefaultScreen(g->d);
    g->root = RootWindow(g->d, screen);
    g->width = DisplayWidth(g->d, screen);
    g->height = DisplayHeight(g->d, screen);
    /* Shared memory spares the server and us a copy of megabytes per frame: the watcher should
     * take as little of the machine as it can from the program it watches. */
    if (XShmQueryExtension(g->d)) {
        g->image = XShmCreateImage(g->d, DefaultVisual(g->d, screen), DefaultDepth(g->d, screen), ZPixmap, NULL,
                                   &g->shm, g->width, g->height);
        if (g->image) {
            g->shm.shmid = shmget(IPC_PRIVATE, (size_t)g->image->bytes_per_line * g->height, IPC_CREAT | 0600);
            if (g->shm.shmid >= 0) {
                g->shm.shmaddr = g->image->data = shmat(g->shm.shmid, NULL, 0);
                g->shm.readOnly = False;
                if (g->shm.shmaddr != (char *)-1 && XShmAttach(g->d, &g->shm)) {
                    XSync(g->d, False);
                    shmctl(g->shm.shmid, IPC_RMID, NULL); /* goes away with the last detach */
                    g->use_shm = 1;
                    return 1;
                }
                shmctl(g->shm.shmid, IPC_RMID, NULL);
            }
            g->image->data = NULL;
            XDestroyImage(g->image);
            g->image = NULL;
        }
    }
    return 1;
}

static void grabber_close(struct grabber *g) {
    if (g->use_shm) {
        XShmDetach(g->d, &g->shm);
        shmdt(g->shm.shmaddr);
        g->image->data = NULL;
    }
    if (g->image) XDestroyImage(g->image);
    XCloseDisplay(g->d);
}

/* One signature per block, row-major, from the current screen. */
static int grab(struct grabber *g, uint64_t *sigs) {
    if (g->use_shm) {
        if (!XShmGetImage(g->d, g->root, g->image, 0, 0, AllPlanes)) return 0;
    } else {
        if (g->image) XDestroyImage(g->image);
        g->image = XGetImage(g->d, g->root, 0, 0, g->width, g->height, AllPlanes, ZPixmap);
        if (!g->image) return 0;
    }
    const int bw = g->width / BLOCK, bh = g->height / BLOCK;
    const int bpp = g->image->bits_per_pixel / 8;
    for (int by = 0; by < bh; ++by) {
        uint64_t *row = sigs + (size_t)by * bw;
        for (int bx = 0; bx < bw; ++bx) row[bx] = 1469598103934665603ull;
        for (int y = by * BLOCK; y < (by + 1) * BLOCK; ++y) {
            const unsigned char *line = (const unsigned char *)g->image->data + (size_t)y * g->image->bytes_per_line;
            for (int bx = 0; bx < bw; ++bx) {
                const unsigned char *p = line + (size_t)bx * BLOCK * bpp;
                uint64_t h = row[bx];
                for (int i = 0; i < BLOCK * bpp; i += 8) {
                    uint64_t v;
                    memcpy(&v, p + i, 8);
                    h = (h ^ v) * 1099511628211ull;
                    h ^= h >> 29;
                }
                row[bx] = h;
            }
        }
    }
    return 1;
}

/* ---- closing the program as a window manager would ---------------------------------------- */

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

/* The proportional set size of every process in group `group`, in kB (-1: none readable). */
static long group_pss_kb(pid_t group) {
    DIR *proc = opendir("/proc");
    if (!proc) return -1;
    long total = -1;
    struct dirent *e;
    while ((e = readdir(proc))) {
        char path[300], line[512];
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
        FILE *f = fopen(path, "r");
        if (!f) continue;
        const int got = fgets(line, sizeof line, f) != NULL;
        fclose(f);
        /* pid (comm) state ppid pgrp ...; the name may hold spaces and parentheses. */
        const char *end = got ? strrchr(line, ')') : NULL;
        int ppid, pgrp;
        if (!end || sscanf(end + 1, " %*c %d %d", &ppid, &pgrp) != 2 || pgrp != group) continue;
        snprintf(path, sizeof path, "/proc/%s/smaps_rollup", e->d_name);
        if (!(f = fopen(path, "r"))) continue;
        long kb;
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "Pss: %ld kB", &kb) == 1) {
                total = (total < 0 ? 0 : total) + kb;
                break;
            }
        fclose(f);
    }
    closedir(proc);
    return total;
}

static int send_delete_window(Display *d, pid_t pid) {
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
            XEvent ev;
            memset(&ev, 0, sizeof ev);
            ev.xclient.type = ClientMessage;
            ev.xclient.window = children[i];
            ev.xclient.message_type = protocols;
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = (long)delete_window;
            ev.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, children[i], False, NoEventMask, &ev);
            ++sent;
        }
        if (children) XFree(children);
    }
    XSync(d, False);
    return sent;
}

/* Waits up to `ms` for the child to end; returns 1 when it has. */
static int wait_child(pid_t pid, double ms) {
    const double end = now_ms() + ms;
    for (;;) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) return 1;
        if (now_ms() >= end) return 0;
        sleep_ms(10);
    }
}

static void usage(void) {
    fputs("usage: screen-watch [-q QUIET_MS] [-t TIMEOUT_MS] [-i PERIOD_MS] [-w STRIP_PX] [-k STRIPS] "
          "[-c CLOSE_MS] [-s PNM_FILE] [-x] -- PROGRAM [ARGS...]\n",
          stderr);
}

/* Each 64x64 tile's mean brightness, row by row, of the screen last grabbed: a blank window and a
 * drawn page differ in most tiles, while text antialiased a little differently from one start to
 * the next does not, and a scrollbar touches only the few tiles it is in. */
enum { TILE = 64, TILES_ALLOWED_TO_DIFFER = 12, LEVELS_ALLOWED = 6 };
static int tile_count(const struct grabber *g) {
    return ((g->width + TILE - 1) / TILE) * ((g->height + TILE - 1) / TILE);
}
static void tile_means(const struct grabber *g, unsigned char *out) {
    const int bpp = g->image->bits_per_pixel / 8;
    for (int ty = 0; ty < (g->height + TILE - 1) / TILE; ++ty)
        for (int tx = 0; tx < (g->width + TILE - 1) / TILE; ++tx) {
            unsigned long long sum = 0, n = 0;
            for (int y = ty * TILE; y < g->height && y < (ty + 1) * TILE; ++y) {
                const unsigned char *line = (const unsigned char *)g->image->data + (size_t)y * g->image->bytes_per_line;
                for (int x = tx * TILE; x < g->width && x < (tx + 1) * TILE; ++x, ++n) {
                    const unsigned char *p = line + (size_t)x * bpp;
                    sum += (p[0] + 2u * p[1] + p[2]) / 4; /* BGRX */
                }
            }
            *out++ = (unsigned char)(sum / (n ? n : 1));
        }
}
/* Whether two screens show the same picture, give or take a few tiles (a scrollbar, a caret). */
static int same_picture(const unsigned char *a, const unsigned char *b, int tiles) {
    int differ = 0;
    for (int i = 0; i < tiles; ++i)
        if (abs((int)a[i] - (int)b[i]) > LEVELS_ALLOWED) ++differ;
    return differ <= TILES_ALLOWED_TO_DIFFER;
}

/* The final screen as a PPM, to look at what was measured. */
static void save_ppm(struct grabber *g, const char *file) {
    XImage *img = XGetImage(g->d, g->root, 0, 0, g->width, g->height, AllPlanes, ZPixmap);
    if (!img) return;
    FILE *f = fopen(file, "wb");
    if (f) {
        fprintf(f, "P6\n%d %d\n255\n", g->width, g->height);
        for (int y = 0; y < g->height; ++y)
            for (int x = 0; x < g->width; ++x) {
                unsigned long p = XGetPixel(img, x, y);
                unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p};
                fwrite(rgb, 1, 3, f);
            }
        fclose(f);
    }
    XDestroyImage(img);
}

int main(int argc, char **argv) {
    double quiet = 3000, timeout = 60000, period = 10, close_wait = 5000;
    int strip_px = 24, max_strips = 3, trigger = 0;
    const char *shot = NULL;
    int opt;
    while ((opt = getopt(argc, argv, "+q:t:i:w:k:c:s:x")) != -1) {
        switch (opt) {
        case 'q': quiet = atof(optarg); break;
        case 't': timeout = atof(optarg); break;
        case 'i': period = atof(optarg); break;
        case 'w': strip_px = atoi(optarg); break;
        case 'k': max_strips = atoi(optarg); break;
        case 'c': close_wait = atof(optarg); break;
        case 's': shot = optarg; break;
        case 'x': trigger = 1; break;
        default: usage(); return 2;
        }
    }
    if (optind >= argc) {
        usage();
        return 2;
    }

    struct grabber g;
    if (!grabber_open(&g)) {
        fputs("screen-watch: cannot open display\n", stderr);
        return 2;
    }
    const int bw = g.width / BLOCK, bh = g.height / BLOCK;
    uint64_t *prev = calloc((size_t)bw * bh, sizeof *prev);
    uint64_t *cur = calloc((size_t)bw * bh, sizeof *cur);
    unsigned char *column = calloc((size_t)bw, 1);
    if (!prev || !cur || !column || !grab(&g, prev)) {
        fputs("screen-watch: cannot grab the screen\n", stderr);
        return 2;
    }

    struct timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    printf("launched %.1f\n", wall.tv_sec * 1e3 + wall.tv_nsec / 1e6);
    fflush(stdout);
    const double t0 = now_ms();
    pid_t child = fork();
    if (child < 0) {
        perror("screen-watch: fork");
        return 2;
    }
    if (child == 0) {
        setpgid(0, 0); /* its own group, so its helpers can be ended with it */
        execvp(argv[optind], argv + optind);
        perror("screen-watch: exec");
        _exit(127);
    }
    setpgid(child, child);

    double first = -1, last = -1, next = t0;
    long frames = 0;
    /* Every change's time and tiles, for the moment the screen first showed the final picture. */
    const int tiles = g.image ? tile_count(&g) : 0;
    size_t changes = 0, changes_room = 0;
    double *change_at = NULL;
    unsigned char *change_tiles = NULL;
    int exited_early = 0, settled = 0;
    for (;;) {
        const double started = now_ms() - t0;
        if (last >= 0 && started - last >= quiet) {
            settled = 1;
            break;
        }
        if (started > timeout) break;
        int status;
        if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
            if (!trigger) {
                exited_early = 1;
                break;
            }
            child = -1;
        }
        if (!grab(&g, cur)) break;
        ++frames;
        const double t = now_ms() - t0;
        int changed = 0, x0 = bw, y0 = bh, x1 = -1, y1 = -1;
        memset(column, 0, (size_t)bw);
        for (int by = 0; by < bh; ++by)
            for (int bx = 0; bx < bw; ++bx) {
                const size_t i = (size_t)by * bw + bx;
                if (cur[i] == prev[i]) continue;
                ++changed;
                column[bx] = 1;
                if (bx < x0) x0 = bx;
                if (bx > x1) x1 = bx;
                if (by < y0) y0 = by;
                if (by > y1) y1 = by;
            }
        if (changed) {
            /* Runs of adjacent changed columns: a few narrow ones are strips, not the picture. */
            int runs = 0, widest = 0;
            for (int bx = 0; bx < bw;) {
                if (!column[bx]) {
                    ++bx;
                    continue;
                }
                int start = bx;
                while (bx < bw && column[bx]) ++bx;
                ++runs;
                if (bx - start > widest) widest = bx - start;
            }
            const int strips = runs <= max_strips && widest * BLOCK <= strip_px;
            printf("change %.1f %d %d %d %d %d %s\n", t, changed, x0 * BLOCK, y0 * BLOCK, (x1 - x0 + 1) * BLOCK,
                   (y1 - y0 + 1) * BLOCK, strips ? "strips" : "picture");
            if (!strips) {
                if (first < 0) first = t;
                last = t;
            }
            if (tiles) {
                if (changes == changes_room) {
                    changes_room = changes_room ? 2 * changes_room : 256;
                    change_at = realloc(change_at, changes_room * sizeof *change_at);
                    change_tiles = realloc(change_tiles, changes_room * (size_t)tiles);
                    if (!change_at || !change_tiles) {
                        fputs("screen-watch: out of memory\n", stderr);
                        return 2;
                    }
                }
                change_at[changes] = t;
                tile_means(&g, change_tiles + changes * (size_t)tiles);
                ++changes;
            }
            uint64_t *swap = prev;
            prev = cur;
            cur = swap;
        }
        /* Grabs at a steady pace, so the watcher leaves most of a core to what it watches. */
        next += period;
        const double after = now_ms();
        if (next < after) next = after;
        sleep_ms(next - after);
    }
    if (first >= 0) printf("first %.1f\n", first);
    if (settled) printf("final %.1f\n", last);
    printf("frames %ld\n", frames);
    if (settled && changes) {
        /* The earliest change from which on the screen showed the final picture, give or take a
         * few tiles: what a person takes for the final picture, a scrollbar fading out or not. */
        const unsigned char *final_tiles = change_tiles + (changes - 1) * (size_t)tiles;
        size_t k = changes - 1;
        while (k > 0 && same_picture(change_tiles + (k - 1) * (size_t)tiles, final_tiles, tiles)) --k;
        printf("settled %.1f\n", change_at[k]);
    }
    if (settled && tiles) {
        unsigned char *now = malloc((size_t)tiles);
        if (now) {
            tile_means(&g, now);
            printf("picture ");
            for (int i = 0; i < tiles; ++i) printf("%02x", now[i]);
            printf("\n");
            free(now);
        }
    }
    if (shot && !exited_early) save_ppm(&g, shot);
    if (!exited_early && !trigger) printf("pss %ld\n", group_pss_kb(child));

    const char *how = trigger ? "trigger" : "exited early";
    if (!exited_early && !trigger) {
        how = "killed";
        if (send_delete_window(g.d, child) && wait_child(child, close_wait)) how = "window";
        else {
            kill(-child, SIGTERM);
            if (!wait_child(child, 2000)) {
                kill(-child, SIGKILL);
                wait_child(child, 2000);
            }
        }
    }
    if (child > 0) kill(-child, SIGKILL); /* helpers left in its group */
    printf("closed %s\n", how);
    fflush(stdout);
    grabber_close(&g);
    free(prev);
    free(cur);
    free(column);
    free(change_at);
    free(change_tiles);
    return settled ? 0 : 1;
}
