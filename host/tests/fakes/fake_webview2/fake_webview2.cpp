// The recording WebView2Loader.dll (fake_webview2.h). WebView2.h is read in its C form here:
// each fake is a vtable of WebView2's own layout whose every slot starts as a stub that reports
// an unexpected call, with the methods the shell uses filled in. One vtable of the newest
// version of an interface serves all its older versions, as WebView2's own objects do.

#define CINTERFACE
#define COBJMACROS
#define FAKE_WEBVIEW2_BUILD

#include "fake_webview2.h"

#include <windows.h>

#include <objbase.h>

#include "WebView2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Passing -1 makes the count include the final null, so the string is sized one less and the
// second call writes its null over the string's own terminator. One letter of two UTF-8 bytes
// gives n = 3 and a string of 2. Empty text gives n = 1 and skips the second call; a null pointer
// becomes a visible word in the log.
std::string utf8(const wchar_t* w) {
    if (!w) return "(null)";
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// Text returned through a COM out parameter is freed by the receiver with CoTaskMemFree, so it has
// to come from the matching allocator, terminator included. A failed allocation yields null.
LPWSTR co_text(const std::wstring& s) {
    auto* p = static_cast<LPWSTR>(::CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    if (p) std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    return p;
}

struct Obj;

// What a handler of the shell looks like from here: IUnknown, then Invoke.
template <class... Args>
struct CallbackVtbl {
    // Never called from here, so its type is left open, but the slot must stay: the order of these
    // four members is the binary layout of a COM handler.
    void* query;
    ULONG(STDMETHODCALLTYPE* AddRef)(void*);
    ULONG(STDMETHODCALLTYPE* Release)(void*);
    HRESULT(STDMETHODCALLTYPE* Invoke)(void*, Args...);
};
// A COM object starts with the pointer to its vtable, which is all `invoke` needs to call a
// handler whose class it does not know.
template <class... Args>
struct Callback {
    CallbackVtbl<Args...>* lpVtbl;
};

// The one shared state behind the loader's calls, the fake objects and the `fake_wv2_` functions.
// It has no lock: the fakes are meant to run on a single thread, and `record` reports calls from
// another.
struct World {
    // Set once FAKE_WEBVIEW2_FAIL has been considered. A reset sets it too, so after a reset only
    // failures scripted through `fake_wv2_fail` count.
    bool configured = false;
    std::string log;
    std::string violations;
    // Call name to the result it should give. Completions have names of their own, such as
    // `controller_completed`, so a call can succeed and its completion still fail. A name that is
    // absent means S_OK.
    std::map<std::string, HRESULT> fails;
    bool offer_source_kinds = true;
    // Goes up in `make` and down when an object is deleted, so anything above zero after a
    // shutdown is an object someone still holds.
    int live = 0;
    // How many of the shell's handlers are running, one inside another. The two hooks report only
    // while it is above zero.
    int depth = 0;
    std::string handler_name;
    HWND parent = nullptr;
    Obj* environment = nullptr;  // not owned
    Obj* webview = nullptr;      // not owned
    bool closed = false;
    // One counter serves every event, so a token is never given out twice, not even for two
    // different events.
    long long next_token = 1;
    // Event name -> (token, handler), each handler held with one reference.
    std::map<std::string, std::vector<std::pair<long long, IUnknown*>>> handlers;
    std::wstring script;
    std::vector<std::wstring> posted;
    void (*on_navigate)(void*) = nullptr;
    void* on_navigate_ctx = nullptr;
    // The last answered request, kept for the caller.
    std::wstring reason, headers;
    std::string body;
    std::string text_out;
    // Work posted to the thread's message loop, as WebView2 completes its calls.
    HWND queue_window = nullptr;
    std::deque<std::function<void()>> queue;
    HHOOK filter_hook = nullptr;
    HHOOK cbt_hook = nullptr;
    // The thread the environment was made on: WebView2 is called on that thread alone.
    DWORD thread = 0;
};

World& world() {
    static World* w = new World;  // lives as long as the process: the loop may outlive a test
    return *w;
}

void violation(const std::string& what) {
    world().violations += what;
    world().violations += '\n';
}

// Before `watch_thread` has run, and again after a reset, the thread is 0 and the check is off. A
// call from the wrong thread is still logged, in addition to the violation.
void record(const std::string& line) {
    if (world().thread && ::GetCurrentThreadId() != world().thread) violation("called off the UI thread: " + line);
    world().log += line;
    world().log += '\n';
}

// Reads `name=number` items parted by semicolons. `Navigate=0x80004005;put_Bounds=1` is cut at the
// semicolon: the first round stores the Navigate code and leaves `put_Bounds=1`, the second finds
// no semicolon, takes the remainder and empties `rest`, which ends the loop. An item without an
// equals sign is skipped.
void read_failures_from_environment() {
    World& w = world();
    if (w.configured) return;
    w.configured = true;
    const char* wanted = std::getenv("FAKE_WEBVIEW2_FAIL");
    if (!wanted) return;
    std::string rest = wanted;
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const std::string item = rest.substr(0, end);
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
        const auto eq = item.find('=');
        if (eq == std::string::npos) continue;
        // Base 0 accepts hexadecimal and decimal. The unsigned conversion matters: a failing
        // HRESULT has its top bit set, and a signed 32-bit one would be clamped instead of keeping
        // the bits.
        w.fails[item.substr(0, eq)] = static_cast<HRESULT>(std::strtoul(item.c_str() + eq + 1, nullptr, 0));
    }
}

// Looked up anew at each call, so a scripted failure lasts until it is changed or reset, and one
// set after a call was accepted can still decide its completion.
HRESULT outcome(const std::string& call) {
    const auto it = world().fails.find(call);
    return it == world().fails.end() ? S_OK : it->second;
}

// ---- the thread's queue ---------------------------------------------------------------------

LRESULT CALLBACK queue_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // `post` sends one message for each piece of work, and one message runs one piece, so the
    // shell's own messages can be handled between two completions.
    if (msg == WM_APP) {
        World& w = world();
        if (!w.queue.empty()) {
            // Taken off the queue before it runs: the work calls the shell, which may post more or
            // pump messages, and that must not find the same entry at the front again.
            auto next = std::move(w.queue.front());
            w.queue.pop_front();
            next();
        }
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

// A modal loop (dialog, message box, menu) calls this filter: none may run inside a handler.
LRESULT CALLBACK filter_proc(int code, WPARAM wp, LPARAM lp) {
    // Windows asks that a negative code be passed on without being processed, hence the test on
    // the code before anything else.
    if (code >= 0 && world().depth > 0)
        violation("a modal loop ran inside the " + world().handler_name + " handler (filter " + std::to_string(code) + ")");
    return ::CallNextHookEx(nullptr, code, wp, lp);
}

// Catches a dialog at the moment its window is created, whereas the message filter needs a modal
// loop that already handles messages.
LRESULT CALLBACK cbt_proc(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_CREATEWND && world().depth > 0) {
        const auto* create = reinterpret_cast<CBT_CREATEWNDW*>(lp)->lpcs;
        // The class field may carry an atom in place of a pointer, so its value is compared and it
        // is never read as text. The atom is that of the system's dialog class.
        if (create->lpszClass == MAKEINTRESOURCEW(32770))
            violation("a dialog was opened inside the " + world().handler_name + " handler");
    }
    return ::CallNextHookEx(nullptr, code, wp, lp);
}

// Queues work for the message loop. The window is made by the first call and belongs to that
// thread, so everything posted later runs there too, and only while that thread pumps messages.
void post(std::function<void()> fn) {
    World& w = world();
    if (!w.queue_window) {
        // The loop may call in after the shell has let the loader go: stay loaded.
        HMODULE self = nullptr;
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                             reinterpret_cast<LPCWSTR>(&queue_proc), &self);
        WNDCLASSW wc{};
        wc.lpfnWndProc = queue_proc;
        wc.hInstance = self;
        wc.lpszClassName = L"FakeWebView2Queue";
        ::RegisterClassW(&wc);
        // A message-only window: it is never shown and does not turn up among the top-level
        // windows, yet it receives posted messages.
        w.queue_window = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self, nullptr);
    }
    // Queued before the message is posted, so that the message finds its work when it arrives.
    w.queue.push_back(std::move(fn));
    ::PostMessageW(w.queue_window, WM_APP, 0, 0);
}

// Called at each creation of an environment: the calling thread becomes the one `record` checks
// against. The hooks are limited to this thread and set once; a reset leaves them in place, so
// they are not stacked up by later tests.
void watch_thread() {
    World& w = world();
    w.thread = ::GetCurrentThreadId();
    if (!w.filter_hook) w.filter_hook = ::SetWindowsHookExW(WH_MSGFILTER, filter_proc, nullptr, ::GetCurrentThreadId());
    if (!w.cbt_hook) w.cbt_hook = ::SetWindowsHookExW(WH_CBT, cbt_proc, nullptr, ::GetCurrentThreadId());
}

// Runs one of the shell's handlers, counted, and lets go of it when `release` says so: WebView2
// then holds no reference to a completion handler, so the count must reach zero.
template <class... Args>
HRESULT invoke(const std::string& name, void* handler, Args... args) {
    // The types in `Args` are spelled out by callers instead of deduced, because they must match
    // the handler's Invoke signature exactly. References are the caller's business: it holds one
    // during the call and drops it afterwards.
    World& w = world();
    auto* cb = static_cast<Callback<Args...>*>(handler);
    // Handlers can nest when one of them causes another to run. The outer name is put back
    // afterwards, so a violation found later in the outer handler names the right one.
    const std::string outer = w.handler_name;
    w.handler_name = name;
    ++w.depth;
    const HRESULT hr = cb->lpVtbl->Invoke(cb, args...);
    --w.depth;
    w.handler_name = outer;
    return hr;
}

// Release returns the count that remains. Anything but zero means that someone besides WebView2
// still holds the handler, which the shell would see as a leak.
void release_handler(const std::string& name, IUnknown* handler) {
    const ULONG left = IUnknown_Release(handler);
    if (left != 0) violation("the " + name + " handler still has " + std::to_string(left) + " references once WebView2 lets go");
}

// ---- the objects ----------------------------------------------------------------------------

struct Obj {
    // Must stay the first member, and the struct must have no virtual functions or bases: the
    // address of the object is handed out as an interface pointer and cast back by `self`.
    const void* vtbl;  // first: the object as COM sees it
    // The first reference belongs to whoever called `make`, who either passes it on through an out
    // parameter or an `owned` list, or releases it.
    LONG refs = 1;
    std::string kind;
    // The interfaces `query` admits to, besides IUnknown. Leaving one out makes the object look
    // like that of an older WebView2.
    std::vector<const IID*> iids;
    // Held references, released with the object.
    std::vector<IUnknown*> owned;
    // The event arguments' values.
    std::wstring uri, source, text, json;
    bool is_string = true;
    BOOL user = FALSE;
    BOOL cancel = FALSE;
    BOOL handled = FALSE;
    // Each holds a reference of its own, dropped in `release`. Event arguments use the first, a
    // response uses the second.
    IUnknown* response = nullptr;
    IStream* stream = nullptr;
    int status = 0;
    std::wstring reason, headers;
    COREWEBVIEW2_PROCESS_FAILED_KIND failed_kind{};
    BOOL visible = FALSE;
    // Print settings: the paper in inches, and the two switches as WebView2 defaults them.
    double page_width = 0, page_height = 0;
    BOOL header_footer = TRUE, backgrounds = FALSE;
};

Obj* self(void* p) { return static_cast<Obj*>(p); }

// Every interface is answered with the same pointer: a newer interface only appends slots to the
// older one, so a single vtable fits them all. For an unknown id the out pointer is set to null
// and no reference is added.
HRESULT STDMETHODCALLTYPE query(void* p, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    Obj* o = self(p);
    bool known = IsEqualIID(iid, IID_IUnknown);
    for (const IID* i : o->iids) known = known || IsEqualIID(iid, *i);
    if (!known) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ++o->refs;
    *out = o;
    return S_OK;
}

// A plain increment, not an interlocked one, as the objects are used from one thread.
ULONG STDMETHODCALLTYPE add_ref(void* p) { return static_cast<ULONG>(++self(p)->refs); }

ULONG STDMETHODCALLTYPE release(void* p) {
    Obj* o = self(p);
    const LONG left = --o->refs;
    if (left > 0) return static_cast<ULONG>(left);
    if (left < 0) {
        violation("the " + o->kind + " was released once too often");
        return 0;
    }
    // The call fails on a thread where COM is not initialised, which is how a release that comes
    // too late in the shutdown is noticed.
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(::CoGetApartmentType(&type, &qualifier)))
        violation("the " + o->kind + " was released after CoUninitialize");
    // These two pointers are not counted, so they are cleared before the object goes; otherwise
    // `fire` would hand a dead web view to the handlers.
    if (world().environment == o) world().environment = nullptr;
    if (world().webview == o) world().webview = nullptr;
    // Dropping these can end further objects in turn: the controller holds the web view, which
    // holds the settings, and event arguments hold a response, which holds its stream.
    for (IUnknown* held : o->owned) IUnknown_Release(held);
    if (o->response) IUnknown_Release(o->response);
    if (o->stream) IStream_Release(o->stream);
    --world().live;
    delete o;
    return 0;
}

// The slot number is a template argument, so each slot gets a function of its own and the report
// can name it. Counting starts at 0 with the three IUnknown methods, so slot 3 is the first method
// of an interface derived directly from IUnknown.
template <size_t N>
HRESULT STDMETHODCALLTYPE unexpected(void*) {
    violation("an unexpected WebView2 method was called (vtable slot " + std::to_string(N) + ")");
    return E_NOTIMPL;
}

template <size_t... N>
void fill_stubs(void** slots, std::index_sequence<N...>) {
    ((slots[N] = reinterpret_cast<void*>(&unexpected<N>)), ...);
}

// A vtable of WebView2's layout: IUnknown filled in, every other slot a stub until set.
template <class Vtbl>
Vtbl* new_vtbl() {
    // The table is filled as if it were an array of pointers, so its size must be a whole number
    // of them. The upper bound limits how many stubs one table may generate.
    static_assert(sizeof(Vtbl) % sizeof(void*) == 0 && sizeof(Vtbl) / sizeof(void*) < 600);
    auto* v = new Vtbl;
    fill_stubs(reinterpret_cast<void**>(v), std::make_index_sequence<sizeof(Vtbl) / sizeof(void*)>());
    // Lambdas without captures convert to plain function pointers, and their `auto` parameters
    // take on the types of the slot, so the same three lines serve every interface.
    v->QueryInterface = [](auto* p, auto iid, auto out) { return query(p, iid, out); };
    v->AddRef = [](auto* p) { return add_ref(p); };
    v->Release = [](auto* p) { return release(p); };
    return v;
}

// The vtable is only pointed to, not owned: tables are built once and kept for the whole process,
// so objects of one kind share theirs.
Obj* make(const std::string& kind, const void* vtbl, std::vector<const IID*> iids) {
    auto* o = new Obj;
    o->vtbl = vtbl;
    o->kind = kind;
    o->iids = std::move(iids);
    ++world().live;
    return o;
}

// Valid because the vtable pointer comes first. Null stays null, which the failing completions
// rely on when they have no object to pass.
template <class T>
T* as(Obj* o) {
    return reinterpret_cast<T*>(o);
}

std::string flag(BOOL b) { return b ? "1" : "0"; }

// ---- settings -------------------------------------------------------------------------------

#define FAKE_PUT_BOOL(name) \
    v->name = [](auto*, BOOL value) -> HRESULT { record("settings." #name " " + flag(value)); return outcome(#name); }

// Built on first use and kept. Each setter logs its value and returns its scripted result:
// enabling scripts logs `settings.put_IsScriptEnabled 1`, while the name to fail it by is
// `put_IsScriptEnabled`, without the prefix. The getters remain stubs, so reading a setting back
// is a violation.
const ICoreWebView2Settings9Vtbl* settings_vtbl() {
    static auto* table = [] {
        auto* v = new_vtbl<ICoreWebView2Settings9Vtbl>();
        FAKE_PUT_BOOL(put_IsScriptEnabled);
        FAKE_PUT_BOOL(put_IsWebMessageEnabled);
        FAKE_PUT_BOOL(put_AreDefaultScriptDialogsEnabled);
        FAKE_PUT_BOOL(put_IsStatusBarEnabled);
        FAKE_PUT_BOOL(put_AreDevToolsEnabled);
        FAKE_PUT_BOOL(put_AreDefaultContextMenusEnabled);
        FAKE_PUT_BOOL(put_AreHostObjectsAllowed);
        FAKE_PUT_BOOL(put_IsZoomControlEnabled);
        FAKE_PUT_BOOL(put_IsBuiltInErrorPageEnabled);
        FAKE_PUT_BOOL(put_AreBrowserAcceleratorKeysEnabled);
        FAKE_PUT_BOOL(put_IsPasswordAutosaveEnabled);
        FAKE_PUT_BOOL(put_IsGeneralAutofillEnabled);
        FAKE_PUT_BOOL(put_IsPinchZoomEnabled);
        FAKE_PUT_BOOL(put_IsSwipeNavigationEnabled);
        return v;
    }();
    return table;
}

// ---- event arguments ------------------------------------------------------------------------

#define FAKE_GET_TEXT(field)                                                       \
    [](auto* p, LPWSTR* out) -> HRESULT {                                          \
        if (!out) return E_POINTER;                                                \
        *out = co_text(self(p)->field);                                            \
        return S_OK;                                                               \
    }

const void* request_vtbl() {
    static auto* table = [] {
        auto* v = new_vtbl<ICoreWebView2WebResourceRequestVtbl>();
        v->get_Uri = FAKE_GET_TEXT(uri);
        v->get_Method = [](auto*, LPWSTR* out) -> HRESULT {
            *out = co_text(L"GET");
            return S_OK;
        };
        return v;
    }();
    return table;
}

// Beyond IUnknown every slot is a stub: the shell is expected only to pass the response on, and
// `fake_wv2_request` reads its fields directly.
const void* response_vtbl() {
    static auto* v = new_vtbl<ICoreWebView2WebResourceResponseVtbl>();
    return v;
}

const void* resource_args_vtbl() {
    static auto* table = [] {
        auto* v = new_vtbl<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
        v->get_Request = [](auto* p, ICoreWebView2WebResourceRequest** out) -> HRESULT {
            // A new object at each call, whose single reference goes to the caller. A shell that
            // forgets to release it leaves `live` above zero.
            Obj* request = make("request", request_vtbl(), {&IID_ICoreWebView2WebResourceRequest});
            request->uri = self(p)->uri;
            *out = as<ICoreWebView2WebResourceRequest>(request);
            return S_OK;
        };
        v->put_Response = [](auto* p, ICoreWebView2WebResourceResponse* response) -> HRESULT {
            Obj* o = self(p);
            // The new response gains its reference before the old one loses its own, so setting
            // the same response twice cannot destroy it in between. Null takes the answer back.
            if (response) IUnknown_AddRef(reinterpret_cast<IUnknown*>(response));
            if (o->response) IUnknown_Release(o->response);
            o->response = reinterpret_cast<IUnknown*>(response);
            return S_OK;
        };
        v->get_ResourceContext = [](auto*, COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) -> HRESULT {
            *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
            return S_OK;
        };
        return v;
    }();
    return table;
}

const void* message_args_vtbl() {
    static auto* table = [] {
        auto* v = new_vtbl<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
        v->get_Source = FAKE_GET_TEXT(source);
        v->get_WebMessageAsJson = FAKE_GET_TEXT(json);
        v->TryGetWebMessageAsString = [](auto* p, LPWSTR* out) -> HRESULT {
            // As in WebView2, a message that was not posted as a string is refused here, and the
            // receiver has to read it as JSON.
            if (!self(p)->is_string) {
                *out = nullptr;
                return E_INVALIDARG;
            }
            *out = co_text(self(p)->text);
            return S_OK;
        };
        return v;
    }();
    return table;
}

const void* navigation_args_vtbl() {
    static auto* table = [] {
        auto* v = new_vtbl<ICoreWebView2NavigationStartingEventArgsVtbl>();
        v->get_Uri = FAKE_GET_TEXT(uri);
        v->get_IsUserInitiated = [](auto* p, BOOL* out) -> HRESULT {
            *out = self(p)->user;
            return S_OK;
        };
        v->get_IsRedirected = [](auto*, BOOL* out) -> HRESULT {
            *out = FALSE;
            return S_OK;
        };
        // Only stored here. The function that fired the event reads it once the handlers have
        // returned and reports it to the test.
        v->put_Cancel = [](auto* p, BOOL value) -> HRESULT {
            self(p)->cancel = value;
            return S_OK;
        };
        v->get_Cancel = [](auto* p, BOOL* out) -> HRESULT {
            *out = self(p)->cancel;
            return S_OK;
        };
        return v;
    }();
    return table;
}

const void* new_window_args_vtbl() {
    static auto* table = [] {
        auto* v = new_vtbl<ICoreWebView2NewWindowRequestedEventArgsVtbl>();
        v->get_Uri = FAKE_GET_TEXT(uri);
        v->get_IsUserInitiated = [](auto* p, BOOL* out) -> HRESULT {
            *out = self(p)->user;
            return S_OK;
        };
        v->put_Handled = [](auto* p, BOOL value) -> HRESULT {
            self(p)->handled = value;
            return S_OK;
        };
        v->get_Handled = [](auto* p, BOOL* out) -> HRESULT {
            *out = self(p)->handled;
            return S_OK;
        };
        return v;
    }();
    return table;
}

const void* download_args_vtbl() {
    // Cancelling the download and suppressing the browser's own display of it are separate
    // switches, kept apart so a test can tell which of them the shell set.
    static auto* table = [] {
        auto* v = new_vtbl<ICoreWebView2DownloadStartingEventArgsVtbl>();
        v->put_Cancel = [](auto* p, BOOL value) -> HRESULT {
            self(p)->cancel = value;
            return S_OK;
        };
        v->get_Cancel = [](auto* p, BOOL* out) -> HRESULT {
            *out = self(p)->cancel;
            return S_OK;
        };
        v->put_Handled = [](auto* p, BOOL value) -> HRESULT {
            self(p)->handled = value;
            return S_OK;
        };
        v->get_Handled = [](auto* p, BOOL* out) -> HRESULT {
            *out = self(p)->handled;
            return S_OK;
        };
        return v;
    }();
    return table;
}

const void* failed_args_vtbl() {
    static auto* table = [] {
        auto* v = new_vtbl<ICoreWebView2ProcessFailedEventArgsVtbl>();
        v->get_ProcessFailedKind = [](auto* p, COREWEBVIEW2_PROCESS_FAILED_KIND* out) -> HRESULT {
            *out = self(p)->failed_kind;
            return S_OK;
        };
        return v;
    }();
    return table;
}

// ---- the web view ---------------------------------------------------------------------------

HRESULT add_handler(const std::string& event, void* handler, EventRegistrationToken* token) {
    // Logged even when the registration then fails. A scripted failure returns before the handler
    // gains a reference, so the shell has nothing to undo for it.
    record("webview.add_" + event);
    const HRESULT hr = outcome("add_" + event);
    if (FAILED(hr)) return hr;
    if (!handler || !token) return E_POINTER;
    IUnknown_AddRef(static_cast<IUnknown*>(handler));
    token->value = world().next_token++;
    world().handlers[event].emplace_back(token->value, static_cast<IUnknown*>(handler));
    return S_OK;
}

HRESULT remove_handler(const std::string& event, EventRegistrationToken token) {
    record("webview.remove_" + event);
    auto& list = world().handlers[event];
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->first != token.value) continue;
        // Copied out and erased from the list first, since erasing invalidates the iterator and
        // the release may run the handler's destructor in the shell. A token that is not found is
        // still answered with S_OK.
        IUnknown* h = it->second;
        list.erase(it);
        release_handler(event, h);
        return S_OK;
    }
    return S_OK;
}

// Fills the add and remove slots of one event. The name turned into text is the key in `handlers`,
// so `fire` must be given exactly the same spelling.
#define FAKE_EVENT(Name, Handler)                                                                     \
    v->add_##Name = [](auto*, Handler* handler, EventRegistrationToken* token) -> HRESULT {           \
        return add_handler(#Name, handler, token);                                                    \
    };                                                                                                \
    v->remove_##Name = [](auto*, EventRegistrationToken token) -> HRESULT { return remove_handler(#Name, token); }

// The handlers of `event`, each with a reference of its own while it runs.
template <class Args>
void fire(const std::string& event, Args* args) {
    // Works on a copy of the list, because a handler may add or remove registrations while it
    // runs. All references are taken before the first call, so a handler removed by an earlier one
    // stays alive and is still called in this round.
    World& w = world();
    std::vector<IUnknown*> list;
    for (auto& [token, h] : w.handlers[event]) list.push_back(h);
    for (IUnknown* h : list) IUnknown_AddRef(h);
    for (IUnknown* h : list) {
        (void)invoke<ICoreWebView2*, Args*>(event, h, reinterpret_cast<ICoreWebView2*>(w.webview), args);
        IUnknown_Release(h);
    }
}

// The table has the layout of the newest interface used, even when that interface is not offered.
// Whether the shell can reach its extra methods is decided by the ids given to the object.
const void* webview_vtbl() {
    static auto* table = [] {
        auto* v = new_vtbl<ICoreWebView2_22Vtbl>();
        v->get_Settings = [](auto* p, ICoreWebView2Settings** out) -> HRESULT {
            record("webview.get_Settings");
            if (FAILED(outcome("get_Settings"))) return outcome("get_Settings");
            // The settings are the first and only object put into the web view's `owned` list when
            // the controller is made, so each call hands out the same ones, with a reference added
            // for the caller.
            IUnknown* settings = self(p)->owned.at(0);
            IUnknown_AddRef(settings);
            *out = reinterpret_cast<ICoreWebView2Settings*>(settings);
            return S_OK;
        };
        v->AddWebResourceRequestedFilter = [](auto*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
            record("webview.AddWebResourceRequestedFilter " + utf8(uri) + " " + std::to_string(context));
            return outcome("AddWebResourceRequestedFilter");
        };
        v->AddWebResourceRequestedFilterWithRequestSourceKinds =
            [](auto*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
               COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) -> HRESULT {
            record("webview.AddWebResourceRequestedFilterWithRequestSourceKinds " + utf8(uri) + " " + std::to_string(context) +
                   " " + std::to_string(kinds));
            return outcome("AddWebResourceRequestedFilterWithRequestSourceKinds");
        };
        // Records the file and the settings, then answers "written" from the loop, as WebView2 does.
        v->PrintToPdf = [](auto*, LPCWSTR path, ICoreWebView2PrintSettings* settings,
                           ICoreWebView2PrintToPdfCompletedHandler* handler) -> HRESULT {
            // The settings are read during the call, so later changes to them have no effect. No
            // PDF is written; a test has only the log line and the completion to go by.
            const Obj* o = self(settings);
            char paper[96];
            std::snprintf(paper, sizeof paper, "%.3fx%.3f header_footer=%d backgrounds=%d", o->page_width,
                          o->page_height, static_cast<int>(o->header_footer), static_cast<int>(o->backgrounds));
            record("webview.PrintToPdf " + utf8(path) + " " + paper);
            if (FAILED(outcome("PrintToPdf"))) return outcome("PrintToPdf");
            auto* h = reinterpret_cast<IUnknown*>(handler);
            // Keeps the handler alive until the loop reaches the posted work, as the shell may
            // drop its own reference as soon as the call returns. The work gives it back after the
            // completion.
            IUnknown_AddRef(h);
            post([h] {
                const HRESULT hr = outcome("print_completed");
                (void)invoke<HRESULT, BOOL>("print completion", h, hr, SUCCEEDED(hr) ? TRUE : FALSE);
                release_handler("print completion", h);
            });
            return S_OK;
        };
        FAKE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler);
        FAKE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler);
        FAKE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler);
        FAKE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler);
        FAKE_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler);
        FAKE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler);
        FAKE_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler);
        FAKE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler);
        FAKE_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler);
        FAKE_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler);
        v->AddScriptToExecuteOnDocumentCreated =
            [](auto*, LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) -> HRESULT {
            record("webview.AddScriptToExecuteOnDocumentCreated");
            if (FAILED(outcome("AddScriptToExecuteOnDocumentCreated"))) return outcome("AddScriptToExecuteOnDocumentCreated");
            // Kept for the test to read, not run. The completion reports an id on success and null
            // on failure.
            world().script = script ? script : L"";
            auto* h = reinterpret_cast<IUnknown*>(handler);
            IUnknown_AddRef(h);
            post([h] {
                const HRESULT hr = outcome("script_completed");
                (void)invoke<HRESULT, LPCWSTR>("script completion", h, hr, SUCCEEDED(hr) ? L"script-1" : nullptr);
                release_handler("script completion", h);
            });
            return S_OK;
        };
        v->Navigate = [](auto*, LPCWSTR uri) -> HRESULT {
            record("webview.Navigate " + utf8(uri));
            if (FAILED(outcome("Navigate"))) return outcome("Navigate");
            // No page is loaded and no navigation event is fired; a test does that itself. Its
            // callback runs from the loop, outside any handler, and is looked up only then, so it
            // may be set after this call.
            post([] {
                if (world().on_navigate) world().on_navigate(world().on_navigate_ctx);
            });
            return S_OK;
        };
        v->Reload = [](auto*) -> HRESULT {
            record("webview.Reload");
            return S_OK;
        };
        v->PostWebMessageAsString = [](auto*, LPCWSTR text) -> HRESULT {
            record("webview.PostWebMessageAsString");
            // The text is kept here in the order of posting; the log shows only that something was
            // posted.
            world().posted.emplace_back(text ? text : L"");
            return S_OK;
        };
        return v;
    }();
    return table;
}

// ---- the controller -------------------------------------------------------------------------

void close_everything() {
    World& w = world();
    w.closed = true;
    // WebView2 lets go of every handler once the controller is closed.
    auto all = std::move(w.handlers);
    // The map is emptied before the first release, so shell code run by a release finds no
    // handlers left. The explicit clear is needed because a moved-from map is not promised to be
    // empty. Completions already in the queue are not cancelled.
    w.handlers.clear();
    for (auto& [event, list] : all)
        for (auto& [token, h] : list) release_handler(event, h);
}

const void* controller_vtbl() {
    static auto* table = [] {
        auto* v = new_vtbl<ICoreWebView2ControllerVtbl>();
        v->get_CoreWebView2 = [](auto* p, ICoreWebView2** out) -> HRESULT {
            record("controller.get_CoreWebView2");
            // The web view is the controller's only entry in `owned`. The caller gets a reference
            // of its own, so the view can outlive the controller.
            IUnknown* view = self(p)->owned.at(0);
            IUnknown_AddRef(view);
            *out = reinterpret_cast<ICoreWebView2*>(view);
            return S_OK;
        };
        v->put_IsVisible = [](auto* p, BOOL value) -> HRESULT {
            record("controller.put_IsVisible " + flag(value));
            self(p)->visible = value;
            return outcome("put_IsVisible");
        };
        v->get_IsVisible = [](auto* p, BOOL* out) -> HRESULT {
            *out = self(p)->visible;
            return S_OK;
        };
        v->put_Bounds = [](auto*, RECT r) -> HRESULT {
            // Logs the size and not the position: a rectangle from 10,20 to 810,620 gives
            // `800x600`.
            record("controller.put_Bounds " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
            return outcome("put_Bounds");
        };
        v->MoveFocus = [](auto*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) -> HRESULT {
            record("controller.MoveFocus " + std::to_string(reason));
            return S_OK;
        };
        v->NotifyParentWindowPositionChanged = [](auto*) -> HRESULT {
            record("controller.NotifyParentWindowPositionChanged");
            return S_OK;
        };
        // Lets go of the shell's handlers but destroys no object. The controller and the web view
        // end only with their last references, so a shell that closes without releasing still
        // shows in `live`.
        v->Close = [](auto*) -> HRESULT {
            record("controller.Close");
            close_everything();
            return S_OK;
        };
        return v;
    }();
    return table;
}

// ---- the environment ------------------------------------------------------------------------

const void* print_settings_vtbl() {
    static auto* table = [] {
        auto* v = new_vtbl<ICoreWebView2PrintSettingsVtbl>();
        // The comma stores the value and then returns S_OK. The setters log nothing; their values
        // appear in the PrintToPdf line.
        v->put_PageWidth = [](auto* p, double value) -> HRESULT { return self(p)->page_width = value, S_OK; };
        v->put_PageHeight = [](auto* p, double value) -> HRESULT { return self(p)->page_height = value, S_OK; };
        v->put_ShouldPrintHeaderAndFooter = [](auto* p, BOOL value) -> HRESULT { return self(p)->header_footer = value, S_OK; };
        v->put_ShouldPrintBackgrounds = [](auto* p, BOOL value) -> HRESULT { return self(p)->backgrounds = value, S_OK; };
        return v;
    }();
    return table;
}

const void* environment_vtbl() {
    static auto* table = [] {
        auto* v = new_vtbl<ICoreWebView2Environment6Vtbl>();
        v->CreatePrintSettings = [](auto*, ICoreWebView2PrintSettings** out) -> HRESULT {
            *out = as<ICoreWebView2PrintSettings>(make("print settings", print_settings_vtbl(), {&IID_ICoreWebView2PrintSettings}));
            return S_OK;
        };
        v->CreateCoreWebView2Controller =
            [](auto*, HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
            // The visibility of the parent is logged because a test can then check whether the
            // window was shown before the web view was asked for.
            record(std::string("environment.CreateCoreWebView2Controller ") + (::IsWindowVisible(parent) ? "visible" : "hidden"));
            if (FAILED(outcome("CreateCoreWebView2Controller"))) return outcome("CreateCoreWebView2Controller");
            world().parent = parent;
            auto* h = reinterpret_cast<IUnknown*>(handler);
            IUnknown_AddRef(h);
            post([h] {
                // Two failures can be told apart: the call itself can fail, in which case the
                // handler is never invoked, or the call succeeds and this result arrives in the
                // completion with a null controller.
                const HRESULT hr = outcome("controller_completed");
                Obj* controller = nullptr;
                if (SUCCEEDED(hr)) {
                    Obj* settings = make("settings", settings_vtbl(),
                                         {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                                          &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
                                          &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8, &IID_ICoreWebView2Settings9});
                    std::vector<const IID*> views{&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3,
                                                  &IID_ICoreWebView2_4, &IID_ICoreWebView2_7};
                    // Without this id the shell cannot obtain the filter call that takes source
                    // kinds, as with an older WebView2. The switch is read when the view is made,
                    // so changing it later does not affect an existing one.
                    if (world().offer_source_kinds) views.push_back(&IID_ICoreWebView2_22);
                    Obj* view = make("web view", webview_vtbl(), views);
                    // The reference from `make` moves into the list without a further AddRef. The
                    // same happens with the view below, so the controller's end brings down all
                    // three unless the shell holds some of them.
                    view->owned.push_back(reinterpret_cast<IUnknown*>(settings));
                    world().webview = view;
                    controller = make("controller", controller_vtbl(), {&IID_ICoreWebView2Controller});
                    controller->owned.push_back(reinterpret_cast<IUnknown*>(view));
                }
                (void)invoke<HRESULT, ICoreWebView2Controller*>("controller completion", h, hr,
                                                                 as<ICoreWebView2Controller>(controller));
                // Drops the maker's reference. The shell must have taken its own during the
                // handler, or the controller, view and settings all end here.
                if (controller) release(controller);
                release_handler("controller completion", h);
            });
            return S_OK;
        };
        v->CreateWebResourceResponse = [](auto*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                          ICoreWebView2WebResourceResponse** out) -> HRESULT {
            Obj* response = make("response", response_vtbl(), {&IID_ICoreWebView2WebResourceResponse});
            // The response shares the stream and holds it until it is released itself. The bytes
            // are not copied now but read when a request is answered with it. A null stream stands
            // for no body.
            if (content) IStream_AddRef(content);
            response->stream = content;
            response->status = status;
            response->reason = reason ? reason : L"";
            response->headers = headers ? headers : L"";
            *out = as<ICoreWebView2WebResourceResponse>(response);
            return S_OK;
        };
        return v;
    }();
    return table;
}

}  // namespace

// ---- the loader's calls ---------------------------------------------------------------------

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    // Both exported calls do this first, since either may be the shell's first contact with the
    // loader.
    read_failures_from_environment();
    record("GetAvailableCoreWebView2BrowserVersionString");
    if (!version) return E_POINTER;
    *version = nullptr;
    if (FAILED(outcome("GetAvailableCoreWebView2BrowserVersionString"))) return outcome("GetAvailableCoreWebView2BrowserVersionString");
    *version = co_text(L"120.0.0.0");
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR data_folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    read_failures_from_environment();
    // Recorded before the thread is noted, so creating a second environment from another thread
    // without a reset in between is reported.
    record("CreateCoreWebView2EnvironmentWithOptions " + utf8(data_folder));
    watch_thread();
    if (FAILED(outcome("CreateCoreWebView2EnvironmentWithOptions"))) return outcome("CreateCoreWebView2EnvironmentWithOptions");
    if (!handler) return E_POINTER;
    auto* h = reinterpret_cast<IUnknown*>(handler);
    IUnknown_AddRef(h);
    post([h] {
        const HRESULT hr = outcome("environment_completed");
        Obj* env = SUCCEEDED(hr) ? make("environment", environment_vtbl(),
                                                  {&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment6}) : nullptr;
        // An uncounted pointer. The completion's own reference is dropped right after the handler,
        // so only a reference taken by the shell keeps the environment alive.
        world().environment = env;
        (void)invoke<HRESULT, ICoreWebView2Environment*>("environment completion", h, hr, as<ICoreWebView2Environment>(env));
        if (env) release(env);
        release_handler("environment completion", h);
    });
    return S_OK;
}

// ---- scripting and reading ------------------------------------------------------------------

void fake_wv2_reset(void) {
    // Clears the script and the records but leaves `live`, the registered handlers, the queue and
    // the hooks as they are: objects held over from an earlier test still count, and work still
    // queued will run.
    World& w = world();
    w.configured = true;
    w.log.clear();
    w.violations.clear();
    w.fails.clear();
    w.offer_source_kinds = true;
    w.closed = false;
    w.script.clear();
    w.posted.clear();
    w.on_navigate = nullptr;
    w.on_navigate_ctx = nullptr;
    w.parent = nullptr;
    w.thread = 0;
}

// The name is the one passed to `outcome`, without the `webview.` or `controller.` prefix seen in
// the log. A misspelt name is accepted and simply never matches.
void fake_wv2_fail(const char* call, long hr) { world().fails[call] = static_cast<HRESULT>(hr); }
void fake_wv2_offer_source_kinds(int yes) { world().offer_source_kinds = yes != 0; }

void fake_wv2_when_navigated(void (*fn)(void*), void* ctx) {
    world().on_navigate = fn;
    world().on_navigate_ctx = ctx;
}

// Points into the live string, so the next logged line may move it: copy the text before calling
// on. The same goes for the violations, the script and the posted messages.
const char* fake_wv2_log(void) { return world().log.c_str(); }
const char* fake_wv2_violations(void) { return world().violations.c_str(); }
int fake_wv2_live(void) { return world().live; }
int fake_wv2_in_handler(void) { return world().depth; }
void* fake_wv2_parent(void) { return world().parent; }
const wchar_t* fake_wv2_script(void) { return world().script.c_str(); }
int fake_wv2_posted_count(void) { return static_cast<int>(world().posted.size()); }
// An index outside 0 to count - 1 throws, so check the count first.
const wchar_t* fake_wv2_posted(int i) { return world().posted.at(static_cast<size_t>(i)).c_str(); }

// Fires the event at once, not through the queue, and copies the answer into the shared state
// before the arguments are released. The pointers in `out` therefore hold until the next answered
// request. With no response, `out` is all zero.
void fake_wv2_request(const wchar_t* uri, struct fake_wv2_response* out) {
    World& w = world();
    Obj* args = make("resource request arguments", resource_args_vtbl(), {&IID_ICoreWebView2WebResourceRequestedEventArgs});
    args->uri = uri;
    fire("WebResourceRequested", as<ICoreWebView2WebResourceRequestedEventArgs>(args));
    *out = fake_wv2_response{};
    if (auto* response = args->response ? reinterpret_cast<Obj*>(args->response) : nullptr) {
        out->answered = 1;
        out->status = response->status;
        w.reason = response->reason;
        w.headers = response->headers;
        w.body.clear();
        if (response->stream) {
            // The shell may have left the stream at its end after writing it, so reading starts
            // from the beginning explicitly.
            LARGE_INTEGER zero{};
            IStream_Seek(response->stream, zero, STREAM_SEEK_SET, nullptr);
            char chunk[65536];
            // The end of a stream can be reported with a success code, so the byte count has to
            // end the loop too. A body of 100000 bytes takes reads of 65536 and 34464, then one of
            // 0.
            ULONG got = 0;
            while (SUCCEEDED(IStream_Read(response->stream, chunk, sizeof chunk, &got)) && got > 0) w.body.append(chunk, got);
        }
        out->reason = w.reason.c_str();
        out->headers = w.headers.c_str();
        out->body = w.body.data();
        // The size goes along because a body such as an image may contain zero bytes.
        out->body_size = w.body.size();
    }
    release(args);
}

void fake_wv2_web_message(const wchar_t* source, const wchar_t* text, const wchar_t* json) {
    Obj* args = make("web message arguments", message_args_vtbl(), {&IID_ICoreWebView2WebMessageReceivedEventArgs});
    args->source = source;
    // A null text, not an empty one, marks a message that is no string: reading it as a string
    // then fails, and only the JSON is of use.
    args->is_string = text != nullptr;
    args->text = text ? text : L"";
    args->json = json ? json : L"";
    fire("WebMessageReceived", as<ICoreWebView2WebMessageReceivedEventArgs>(args));
    release(args);
}

int fake_wv2_navigation_starting(const wchar_t* uri, int user_initiated) {
    Obj* args = make("navigation arguments", navigation_args_vtbl(), {&IID_ICoreWebView2NavigationStartingEventArgs});
    args->uri = uri;
    args->user = user_initiated ? TRUE : FALSE;
    fire("NavigationStarting", as<ICoreWebView2NavigationStartingEventArgs>(args));
    // Read before the release, which deletes the arguments unless a handler kept a reference to
    // them.
    const int cancelled = args->cancel ? 1 : 0;
    release(args);
    return cancelled;
}

int fake_wv2_new_window(const wchar_t* uri, int user_initiated) {
    Obj* args = make("new-window arguments", new_window_args_vtbl(), {&IID_ICoreWebView2NewWindowRequestedEventArgs});
    args->uri = uri;
    args->user = user_initiated ? TRUE : FALSE;
    fire("NewWindowRequested", as<ICoreWebView2NewWindowRequestedEventArgs>(args));
    const int handled = args->handled ? 1 : 0;
    release(args);
    return handled;
}

int fake_wv2_download(const wchar_t* uri) {
    Obj* args = make("download arguments", download_args_vtbl(), {&IID_ICoreWebView2DownloadStartingEventArgs});
    args->uri = uri;
    fire("DownloadStarting", as<ICoreWebView2DownloadStartingEventArgs>(args));
    // Packs both switches into one number: 1 for cancelled, 2 for handled, 3 for both, 0 when the
    // shell did neither.
    const int out = (args->cancel ? 1 : 0) | (args->handled ? 2 : 0);
    release(args);
    return out;
}

void fake_wv2_process_failed(int kind) {
    Obj* args = make("process-failure arguments", failed_args_vtbl(), {&IID_ICoreWebView2ProcessFailedEventArgs});
    // Passed on unchecked, so a test can also send a kind the header does not define.
    args->failed_kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind);
    fire("ProcessFailed", as<ICoreWebView2ProcessFailedEventArgs>(args));
    release(args);
}

// This event carries no arguments. The type is named because it cannot be deduced from a null
// pointer.
void fake_wv2_window_close_requested(void) { fire<IUnknown>("WindowCloseRequested", nullptr); }
