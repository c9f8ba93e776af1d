/* Reads GTK's open dialog of a program through the accessibility bus, as a screen reader would,
 * so that a test driving it with keys can wait for what the dialog shows instead of sleeping.
 * Prints one line of JSON: {"dialog": false} when process PID shows no file chooser, else
 *   {"dialog": true, "focus": ROLE of the focused widget or null, "location": text of the shown
 *    location field or null, "files": [names in the file list], "selected": [those selected]}
 *   atspi-chooser PID      cc -o atspi-chooser atspi-chooser.c $(pkg-config --cflags --libs atspi-2 gobject-2.0) */
#include <atspi/atspi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    char *focus;
    char *location;
    GPtrArray *files;
    GPtrArray *selected;
} Seen;

static void print_string(const char *s) {
    if (!s) {
        fputs("null", stdout);
        return;
    }
    putchar('"');
    for (const unsigned char *p = (const unsigned char *)s; *p; ++p) {
        if (*p == '"' || *p == '\\')
            printf("\\%c", *p);
        else if (*p < 0x20)
            printf("\\u%04x", *p);
        else
            putchar(*p);
    }
    putchar('"');
}

static void print_list(GPtrArray *list) {
    putchar('[');
    for (guint i = 0; i < list->len; ++i) {
        if (i) putchar(',');
        print_string(g_ptr_array_index(list, i));
    }
    putchar(']');
}

static gboolean has_state(AtspiAccessible *a, AtspiStateType state) {
    AtspiStateSet *states = atspi_accessible_get_state_set(a);
    const gboolean yes = states && atspi_state_set_contains(states, state);
    if (states) g_object_unref(states);
    return yes;
}

/* A cell's text: its own name, else that of a part of it (the name column holds an icon and a text). */
static gchar *cell_text(AtspiAccessible *cell) {
    gchar *name = atspi_accessible_get_name(cell, NULL);
    if (name && *name) return name;
    g_free(name);
    name = NULL;
    const gint n = atspi_accessible_get_child_count(cell, NULL);
    for (gint i = 0; i < n && !name; ++i) {
        AtspiAccessible *part = atspi_accessible_get_child_at_index(cell, i, NULL);
        if (!part) continue;
        name = atspi_accessible_get_name(part, NULL);
        if (name && !*name) {
            g_free(name);
            name = NULL;
        }
        g_object_unref(part);
    }
    return name;
}

/* The file list is the chooser's table: the names are its first column. */
static void read_table(AtspiAccessible *table, Seen *seen) {
    AtspiTable *t = atspi_accessible_get_table_iface(table);
    if (!t) return;
    const gint rows = atspi_table_get_n_rows(t, NULL);
    for (gint row = 0; row < rows; ++row) {
        AtspiAccessible *cell = atspi_table_get_accessible_at(t, row, 0, NULL);
        if (!cell) continue;
        gchar *name = cell_text(cell);
        if (name) {
            g_ptr_array_add(seen->files, g_strdup(name));
            if (atspi_table_is_row_selected(t, row, NULL)) g_ptr_array_add(seen->selected, g_strdup(name));
        }
        g_free(name);
        g_object_unref(cell);
    }
    g_object_unref(t);
}

static void walk(AtspiAccessible *a, Seen *seen, int depth) {
    if (depth > 40) return;
    const AtspiRole role = atspi_accessible_get_role(a, NULL);
    const gboolean showing = has_state(a, ATSPI_STATE_SHOWING);
    if (has_state(a, ATSPI_STATE_FOCUSED) && !seen->focus) seen->focus = atspi_accessible_get_role_name(a, NULL);
    if ((role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY) && showing && has_state(a, ATSPI_STATE_EDITABLE) &&
        !seen->location) {
        AtspiText *text = atspi_accessible_get_text_iface(a);
        if (text) {
            seen->location = atspi_text_get_text(text, 0, -1, NULL);
            g_object_unref(text);
        }
    }
    if ((role == ATSPI_ROLE_TABLE || role == ATSPI_ROLE_TREE_TABLE) && showing && seen->files->len == 0) {
        read_table(a, seen);
        return;
    }
    const gint n = atspi_accessible_get_child_count(a, NULL);
    for (gint i = 0; i < n; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(a, i, NULL);
        if (!child) continue;
        walk(child, seen, depth + 1);
        g_object_unref(child);
    }
}

/* The program's showing top-level window that holds a file chooser, or NULL. */
static AtspiAccessible *find_chooser(AtspiAccessible *app) {
    const gint n = atspi_accessible_get_child_count(app, NULL);
    for (gint i = 0; i < n; ++i) {
        AtspiAccessible *window = atspi_accessible_get_child_at_index(app, i, NULL);
        if (!window) continue;
        if (has_state(window, ATSPI_STATE_SHOWING)) {
            const gint m = atspi_accessible_get_child_count(window, NULL);
            for (gint j = 0; j < m; ++j) {
                AtspiAccessible *child = atspi_accessible_get_child_at_index(window, j, NULL);
                if (!child) continue;
                const gboolean chooser = atspi_accessible_get_role(child, NULL) == ATSPI_ROLE_FILE_CHOOSER;
                g_object_unref(child);
                if (chooser || atspi_accessible_get_role(window, NULL) == ATSPI_ROLE_FILE_CHOOSER) return window;
            }
        }
        g_object_unref(window);
    }
    return NULL;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fputs("usage: atspi-chooser PID\n", stderr);
        return 2;
    }
    const guint pid = (guint)strtoul(argv[1], NULL, 10);
    if (atspi_init() < 0) {
        fputs("no accessibility bus\n", stderr);
        return 1;
    }
    AtspiAccessible *desktop = atspi_get_desktop(0);
    AtspiAccessible *chooser = NULL;
    const gint apps = atspi_accessible_get_child_count(desktop, NULL);
    for (gint i = 0; i < apps && !chooser; ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, NULL);
        if (!app) continue;
        if (atspi_accessible_get_process_id(app, NULL) == pid) chooser = find_chooser(app);
        g_object_unref(app);
    }
    if (!chooser) {
        puts("{\"dialog\":false}");
        return 0;
    }
    Seen seen = {NULL, NULL, g_ptr_array_new_with_free_func(g_free), g_ptr_array_new_with_free_func(g_free)};
    walk(chooser, &seen, 0);
    fputs("{\"dialog\":true,\"focus\":", stdout);
    print_string(seen.focus);
    fputs(",\"location\":", stdout);
    print_string(seen.location);
    fputs(",\"files\":", stdout);
    print_list(seen.files);
    fputs(",\"selected\":", stdout);
    print_list(seen.selected);
    puts("}");
    return 0;
}
