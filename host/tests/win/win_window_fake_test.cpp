// The Windows window with a recording WebView2 (fake_webview2/): the real shell, window
// procedure and handlers, driven through WebView2's own interfaces on a private display under
// Wine. What WebView2 would do with the answers (render, run script) is not shown here.

#include "assets.hpp"
#include "bridge_script.hpp"
#include "commands/dispatch.hpp"
#include "context.hpp"
#include "embedded.hpp"
#include "fake_webview2.h"
#include "services.hpp"
#include "shell.hpp"
#include "platform/win/wide.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

// The link opener, put here in place of the system's at link time: it records and opens nothing.
namespace {
struct Opened {
    std::string url;
    bool inside_handler;
};
std::vector<Opened> g_opened;
}  // namespace

std::expected<void, std::string> shell::win::ShellUrlOpener::open_url(const std::string& url) {
    g_opened.push_back(Opened{url, fake_wv2_in_handler() != 0});
    return {};
}

namespace {

using namespace std::string_literals;

// COREWEBVIEW2_PROCESS_FAILED_KIND
constexpr int kBrowserExited = 0;
constexpr int kRendererExited = 1;
constexpr int kRendererUnresponsive = 2;
constexpr int kGpuExited = 6;
constexpr const char* kRuntimeMissing =
    "the Microsoft Edge WebView2 Runtime is not installed; get the Evergreen WebView2 Runtime from "
    "https://developer.microsoft.com/microsoft-edge/webview2/ and start the program again";

std::string narrow(const std::wstring& s) { return expenses::win::narrow(s); }

std::string hresult_text(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    const std::string words = expenses::win::system_message(static_cast<unsigned long>(hr));
    return words.empty() ? "error "s + code : words + " (" + code + ")";
}

std::vector<std::string> log_lines() {
    std::vector<std::string> out;
    std::string all = fake_wv2_log();
    for (std::size_t at = 0; at < all.size();) {
        const auto end = all.find('\n', at);
        out.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The index of the first line starting with `prefix`, or -1.
long find_line(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with(prefix)) return static_cast<long>(i);
    return -1;
}

// Runs the thread's messages until `done` (bounded): what the window posts to itself runs here.
bool pump_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                return done();
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return true;
}

struct Call {
    std::string name;
    std::string args;
    bool inside_handler;
};

class FakeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        fake_wv2_reset();
        g_opened.clear();
    }
    void TearDown() override {
        EXPECT_STREQ(fake_wv2_violations(), "");
        EXPECT_EQ(fake_wv2_live(), 0) << "fake objects still referenced";
        // No WM_QUIT may be left for the next message box.
        MSG msg;
        EXPECT_FALSE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "a WM_QUIT was left queued";
    }

    // The program's own context; `adjust` may change it.
    std::expected<void, shell::RunError> run(const std::function<void()>& scenario,
                                             const std::function<void(shell::Context&)>& adjust = {}) {
        auto context = expenses::app::build_context();
        EXPECT_TRUE(context.has_value());
        if (!context) return {};
        if (adjust) adjust(*context);
        shell::Builder builder;
        builder.plugin_opener(/*intercept_links=*/true);
        builder.invoke_handler([this](shell::AppHandle& app, std::string_view name,
                                      std::string_view args) -> std::variant<shell::CallResult, shell::SlowWork> {
            calls.push_back(Call{std::string(name), std::string(args.substr(0, 64)), fake_wv2_in_handler() != 0});
            // Slow: runs on the worker until the gate opens or the window closes.
            if (name == "slow")
                return shell::SlowWork([this, answer = std::string(args)](std::stop_token stop) -> shell::CallResult {
                    std::unique_lock lock(gate_mutex);
                    slow_started = true;
                    gate.wait(lock, stop, [this] { return gate_open; });
                    slow_thread = ::GetCurrentThreadId();
                    slow_stopped = stop.stop_requested();
                    if (!gate_open) return std::unexpected(std::string("stopped"));
                    return answer;
                });
            return answer(app, name, args);
        });
        struct Job {
            const std::function<void()>* scenario;
            bool ran = false;
        } job{&scenario};
        fake_wv2_when_navigated(
            [](void* p) {
                auto* current = static_cast<Job*>(p);
                if (current->ran) return;
                current->ran = true;
                (*current->scenario)();
                // The scenario ends with the window closed as a person would.
                if (HWND w = static_cast<HWND>(fake_wv2_parent()); ::IsWindow(w)) ::PostMessageW(w, WM_CLOSE, 0, 0);
            },
            &job);
        auto result = builder.run(std::move(*context));
        scenario_ran = job.ran;
        return result;
    }

    HWND window() const { return static_cast<HWND>(fake_wv2_parent()); }

    // The calls that answer at once.
    static shell::CallResult answer(shell::AppHandle& app, std::string_view name, std::string_view args) {
        if (name == "echo") return std::string(args);
        if (name == "choose") {
            const auto path = app.desktop().save_dialog->choose_save_path("expenses.csv", expenses::kCsvFileType);
            return path ? "\"" + *path + "\"" : "null";
        }
        if (name == "print") {
            const auto printed =
                app.desktop().page_printer->print_to_pdf("C:\\reports\\q1.pdf", expenses::PaperSize::letter);
            return printed ? std::string("null") : "\"" + printed.error() + "\"";
        }
        const expenses::Services services{nullptr, app.desktop()};
        return expenses::dispatch(services, name, args);
    }
    void open_gate() {
        {
            std::lock_guard guard(gate_mutex);
            gate_open = true;
        }
        gate.notify_all();
    }

    // Delivers a web message from the page's top document and waits for that many answers in all.
    void message(const std::wstring& text, const std::wstring& source = L"http://expenses.localhost/index.html") {
        fake_wv2_web_message(source.c_str(), text.c_str(), nullptr);
    }
    std::vector<std::wstring> posted() const {
        std::vector<std::wstring> out;
        for (int i = 0; i < fake_wv2_posted_count(); ++i) out.emplace_back(fake_wv2_posted(i));
        return out;
    }

    std::vector<Call> calls;
    bool scenario_ran = false;
    std::mutex gate_mutex;
    std::condition_variable_any gate;
    bool gate_open = false;  // guarded by gate_mutex, as are the three below
    bool slow_started = false;
    DWORD slow_thread = 0;
    bool slow_stopped = false;
};

// The resource filter, every handler and the bridge script are in place before the page is
// asked for, the window shows only once the web view is in it, and closing lets go of all.
TEST_F(FakeWindow, SetsEverythingUpBeforeNavigatingAndLetsGoOfItAll) {
    for (const bool source_kinds : {true, false}) {
        SCOPED_TRACE(source_kinds ? "ICoreWebView2_22" : "the first web view only");
        fake_wv2_reset();
        fake_wv2_offer_source_kinds(source_kinds);
        RECT client{};
        bool visible = false;
        LONG_PTR brush = 0;
        ASSERT_TRUE(run([&] {
            ::GetClientRect(window(), &client);
            visible = ::IsWindowVisible(window()) != FALSE;
            brush = ::GetClassLongPtrW(window(), GCLP_HBRBACKGROUND);
        }));
        ASSERT_TRUE(scenario_ran);
        EXPECT_TRUE(visible);
        EXPECT_NE(brush, 0) << "no background brush";
        // 96 DPI here: the configured client area exactly.
        EXPECT_EQ(client.right - client.left, 1100);
        EXPECT_EQ(client.bottom - client.top, 720);
        EXPECT_EQ(narrow(fake_wv2_script()), shell::webview2_bridge_script());

        const auto lines = log_lines();
        const long navigate = find_line(lines, "webview.Navigate ");
        ASSERT_GE(navigate, 0) << fake_wv2_log();
        EXPECT_EQ(lines[static_cast<std::size_t>(navigate)], "webview.Navigate http://expenses.localhost/index.html");
        EXPECT_EQ(find_line(lines, "environment.CreateCoreWebView2Controller hidden"),
                  find_line(lines, "environment.CreateCoreWebView2Controller")) << "the window showed before its web view";
        const std::string filter = source_kinds ? "webview.AddWebResourceRequestedFilterWithRequestSourceKinds http://expenses.localhost/* 0 "
                                                : "webview.AddWebResourceRequestedFilter http://expenses.localhost/* 0";
        for (const std::string& before : {
                 filter,
                 "settings.put_IsScriptEnabled 1"s,
                 "settings.put_IsWebMessageEnabled 1"s,
                 "settings.put_AreHostObjectsAllowed 0"s,
                 "settings.put_IsZoomControlEnabled 0"s,
                 "settings.put_IsGeneralAutofillEnabled 0"s,
                 "settings.put_IsPasswordAutosaveEnabled 0"s,
                 "settings.put_IsPinchZoomEnabled 0"s,
                 "webview.add_WebResourceRequested"s,
                 "webview.add_NavigationStarting"s,
                 "webview.add_NewWindowRequested"s,
                 "webview.add_DownloadStarting"s,
                 "webview.add_WebMessageReceived"s,
                 "webview.add_WindowCloseRequested"s,
                 "webview.add_ProcessFailed"s,
                 "webview.AddScriptToExecuteOnDocumentCreated"s,
             }) {
            const long at = find_line(lines, before);
            EXPECT_GE(at, 0) << "missing: " << before;
            EXPECT_LT(at, navigate) << "after Navigate: " << before;
        }
        EXPECT_EQ(lines.back(), "controller.Close");
    }
}

// Each asset with its status, type and exact bytes; everything else answered too, never left to
// the network.
TEST_F(FakeWindow, AnswersEveryRequest) {
    struct Expect {
        std::wstring uri;
        int status;
        std::wstring reason;
        std::optional<std::string> file;  // the page file whose bytes are the body (index.html: as embedded)
        std::wstring type;
    };
    const std::filesystem::path page = EXPENSES_PAGE_DIR;
    const std::vector<Expect> cases = {
        {L"http://expenses.localhost/index.html", 200, L"OK", "index.html", L"text/html"},
        {L"http://expenses.localhost/", 200, L"OK", "index.html", L"text/html"},
        {L"http://expenses.localhost/app.js?v=1#top", 200, L"OK", "app.js", L"text/javascript"},
        {L"http://expenses.localhost/db.js", 200, L"OK", "db.js", L"text/javascript"},
        {L"http://expenses.localhost/styles.css", 200, L"OK", "styles.css", L"text/css"},
        {L"http://expenses.localhost/broken.js", 404, L"Not Found", std::nullopt, L""},
        {L"https://example.com/tracker.js", 403, L"Forbidden", std::nullopt, L""},
        {L"http://expenses.localhost.example.com/index.html", 403, L"Forbidden", std::nullopt, L""},
        {L"http://expenses.localhost:8080/index.html", 403, L"Forbidden", std::nullopt, L""},
    };
    ASSERT_TRUE(run(
        [&] {
            for (const auto& c : cases) {
                SCOPED_TRACE(narrow(c.uri));
                fake_wv2_response r{};
                fake_wv2_request(c.uri.c_str(), &r);
                ASSERT_TRUE(r.answered) << "left unanswered";
                EXPECT_EQ(r.status, c.status);
                EXPECT_EQ(std::wstring(r.reason), c.reason);
                const std::string body(r.body ? r.body : "", r.body_size);
                if (c.file) {
                    std::ifstream in(page / *c.file, std::ios::binary);
                    std::string want{std::istreambuf_iterator<char>(in), {}};
                    // The page is the build's own, its scripts and stylesheet joined into it
                    // (app_assets_test.cpp checks the joining).
                    for (const auto& f : expenses::app::embedded_files())
                        if (*c.file == "index.html" && f.key == "/index.html")
                            want = expenses::app::AssetTable::decompress(f).value_or("");
                    EXPECT_EQ(body.size(), want.size());
                    EXPECT_TRUE(body == want) << "the bytes differ";
                    EXPECT_EQ(std::wstring(r.headers), L"Content-Type: " + c.type);
                } else {
                    EXPECT_EQ(body, "");
                    EXPECT_EQ(std::wstring(r.headers), L"");
                }
            }
        },
        [](shell::Context& ctx) {
            // An asset the table cannot give (damaged): the request still gets its answer.
            ctx.assets = [inner = ctx.assets](std::string_view path) -> std::expected<shell::AssetResponse, std::string> {
                if (path == "/broken.js") return std::unexpected(std::string("asset broken.js is damaged"));
                return inner(path);
            };
        }));
}

// The page's calls: answered once each as posted text, from the window procedure rather than
// inside WebView2's handler; what the Linux shell would not take is dropped or answered with
// its error, and a call of megabytes comes back whole.
TEST_F(FakeWindow, AnswersThePagesCallsOnceEach) {
    const std::string big(8 * 1024 * 1024 - 16, 'x');
    const std::wstring big_args = L"[\"" + std::wstring(big.begin(), big.end()) + L"\"]";
    std::vector<std::wstring> answers;
    ASSERT_TRUE(run([&] {
        message(L"1\n{\"name\":\"echo\"}\n{\"a\":[1,\"\u00e9\u65e5\"]}");
        // Not the application's top document, or not a string: no answer at all.
        message(L"2\n{\"name\":\"echo\"}\n{}", L"https://example.com/");
        message(L"3\n{\"name\":\"echo\"}\n{}", L"http://expenses.localhost.example.com/");
        fake_wv2_web_message(L"http://expenses.localhost/index.html", nullptr, L"{\"name\":\"echo\"}");
        // Damaged: answered when the id can be read, else dropped.
        message(L"4\nnot json\n");
        message(L"5\n{\"args\":1}\n");
        message(L"no id at all");
        message(L"");
        // The program's link command refuses what is not a web, mail or phone address, and
        // opens nothing.
        message(L"6\n{\"name\":\"open_url\"}\n{\"url\":\"calc\"}");
        message(L"7\n{\"name\":\"open_url\"}\n{\"url\":\"C:\\\\Windows\\\\run.bat\"}");
        message(L"8\n{\"name\":\"echo\"}\n" + big_args);
        message(L"9\n{\"name\":\"no_such_command\"}\n");
        // The calls are not run inside the handler: nothing is answered yet.
        EXPECT_EQ(fake_wv2_posted_count(), 0);
        EXPECT_TRUE(pump_until([] { return fake_wv2_posted_count() >= 7; }));
        // One more call, answered after all the others: nothing came twice meanwhile.
        message(L"10\n{\"name\":\"echo\"}\ntrue");
        EXPECT_TRUE(pump_until([] { return fake_wv2_posted_count() >= 8; }));
        answers = posted();
    }));
    ASSERT_EQ(answers.size(), 8u);
    EXPECT_EQ(answers[0], L"1:{\"a\":[1,\"\u00e9\u65e5\"]}");
    EXPECT_EQ(answers[1], L"4!the head line of the call is not a JSON object");
    EXPECT_EQ(answers[2], L"5!the call has no name");
    EXPECT_EQ(answers[3], L"6!Not allowed to open url calc");
    EXPECT_EQ(answers[4], L"7!Not allowed to open url C:\\Windows\\run.bat");
    EXPECT_EQ(answers[5].size(), 2 + big_args.size());
    EXPECT_TRUE(answers[5] == L"8:" + big_args) << "the large answer differs";
    EXPECT_EQ(answers[6], L"9!Command no_such_command not found");
    EXPECT_EQ(answers[7], L"10:true");
    EXPECT_TRUE(g_opened.empty()) << g_opened.front().url;
    std::vector<std::string> names;
    for (const auto& c : calls) {
        names.push_back(c.name);
        EXPECT_FALSE(c.inside_handler) << c.name << " ran inside WebView2's handler";
    }
    EXPECT_EQ(names, (std::vector<std::string>{"echo", "open_url", "open_url", "echo", "no_such_command", "echo"}));
}

// A slow call runs on the worker and is answered later, from the window's thread; a call after it
// is answered meanwhile.
TEST_F(FakeWindow, AnswersASlowCallLaterAndTheOthersMeanwhile) {
    std::vector<std::wstring> answers, before_gate;
    ASSERT_TRUE(run([&] {
        message(L"1\n{\"name\":\"slow\"}\n\"late\"");
        message(L"2\n{\"name\":\"echo\"}\n\"now\"");
        EXPECT_TRUE(pump_until([] { return fake_wv2_posted_count() >= 1; }));
        before_gate = posted();
        open_gate();
        EXPECT_TRUE(pump_until([] { return fake_wv2_posted_count() >= 2; }));
        answers = posted();
    }));
    EXPECT_EQ(before_gate, std::vector<std::wstring>{L"2:\"now\""});
    EXPECT_EQ(answers, (std::vector<std::wstring>{L"2:\"now\"", L"1:\"late\""}));
    EXPECT_NE(slow_thread, 0u);
    EXPECT_NE(slow_thread, ::GetCurrentThreadId()) << "the slow call ran on the window's thread";
    EXPECT_FALSE(slow_stopped);
}

// Closed while a slow call runs: the call is told to stop, the program ends, and nothing is
// answered or called on WebView2 after the window has gone (the fake's release checks run).
TEST_F(FakeWindow, ClosingWhileASlowCallRunsStopsItAndEnds) {
    ASSERT_TRUE(run([&] {
        message(L"1\n{\"name\":\"slow\"}\n\"never\"");
        message(L"2\n{\"name\":\"slow\"}\n\"waiting\"");
        message(L"3\n{\"name\":\"echo\"}\n\"now\"");
        EXPECT_TRUE(pump_until([this] {
            std::lock_guard guard(gate_mutex);
            return slow_started && fake_wv2_posted_count() >= 1;
        }));
    }));
    EXPECT_TRUE(slow_stopped);
    EXPECT_EQ(posted(), std::vector<std::wstring>{L"3:\"now\""});
}

// The save dialog runs from the window procedure, owned by the window (disabled meanwhile), and
// a name typed without an extension gets ".csv".
TEST_F(FakeWindow, SaveDialogBelongsToTheWindow) {
    struct Seen {
        HWND main = nullptr;
        HWND dialog = nullptr;
        HWND owner = nullptr;
        bool main_enabled = true;
        bool typed = false;
    };
    static Seen seen;
    seen = Seen{};
    std::vector<std::wstring> answers;
    ASSERT_TRUE(run([&] {
        seen.main = window();
        // Runs inside the dialog's own loop: finds it, types a name and saves.
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) {
            if (seen.typed) return;
            ::EnumThreadWindows(
                ::GetCurrentThreadId(),
                [](HWND w, LPARAM) -> BOOL {
                    wchar_t cls[64] = {};
                    ::GetClassNameW(w, cls, 64);
                    if (w == seen.main || std::wstring(cls) != L"#32770" || !::IsWindowVisible(w)) return TRUE;
                    seen.dialog = w;
                    return FALSE;
                },
                0);
            HWND focus = ::GetFocus();
            if (!seen.dialog || !focus || ::GetAncestor(focus, GA_ROOT) != seen.dialog) return;
            seen.owner = ::GetWindow(seen.dialog, GW_OWNER);
            seen.main_enabled = ::IsWindowEnabled(seen.main) != FALSE;
            seen.typed = true;
            ::SetWindowTextW(focus, L"report");
            ::PostMessageW(seen.dialog, WM_COMMAND, IDOK, 0);
        });
        message(L"21\n{\"name\":\"choose\"}\n");
        EXPECT_TRUE(pump_until([] { return fake_wv2_posted_count() >= 1; }));
        ::KillTimer(nullptr, timer);
        answers = posted();
    }));
    ASSERT_TRUE(seen.typed) << "the dialog never showed";
    EXPECT_EQ(seen.owner, seen.main);
    EXPECT_FALSE(seen.main_enabled) << "the window stayed usable behind the dialog";
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].starts_with(L"21:\"") && answers[0].ends_with(L"\\report.csv\"")) << narrow(answers[0]);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].inside_handler);
}

// A report saved as PDF: WebView2's PrintToPdf on the chosen file, the paper in inches, no header
// or footer of its own, backgrounds printed; the call is answered once the print has finished.
TEST_F(FakeWindow, PrintsThePageToPdfThroughWebView2) {
    std::vector<std::wstring> answers;
    ASSERT_TRUE(run([&] {
        message(L"22\n{\"name\":\"print\"}\n");
        EXPECT_TRUE(pump_until([] { return fake_wv2_posted_count() >= 1; }));
        answers = posted();
    }));
    EXPECT_EQ(answers, std::vector<std::wstring>{L"22:null"});
    const auto lines = log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "webview.PrintToPdf C:\\reports\\q1.pdf 8.500x11.000 header_footer=0 backgrounds=1"),
              lines.end())
        << fake_wv2_log();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].inside_handler);
}

// Navigations stay on the application origin; a second window never opens, a link the user
// opens in one goes to the system (later, from the window procedure); nothing is downloaded.
TEST_F(FakeWindow, DecidesNavigationsNewWindowsAndDownloads) {
    ASSERT_TRUE(run([&] {
        struct Nav {
            const wchar_t* uri;
            int cancelled;
        };
        for (const Nav& n : {Nav{L"http://expenses.localhost/index.html", 0}, Nav{L"http://expenses.localhost/", 0},
                             Nav{L"https://example.com/", 1}, Nav{L"http://expenses.localhost.example.com/", 1},
                             Nav{L"file:///C:/Windows/win.ini", 1}, Nav{L"parvella://expenses.localhost/", 1}}) {
            SCOPED_TRACE(narrow(n.uri));
            EXPECT_EQ(fake_wv2_navigation_starting(n.uri, 1), n.cancelled);
        }
        struct NewWindow {
            const wchar_t* uri;
            int user;
        };
        for (const NewWindow& w : {NewWindow{L"https://parvella.example/help", 1}, NewWindow{L"mailto:a@example.com", 1},
                                   NewWindow{L"tel:+15550100", 1}, NewWindow{L"http://plain.example/", 1},
                                   NewWindow{L"https://popup.example/", 0}, NewWindow{L"http://expenses.localhost/index.html", 1},
                                   NewWindow{L"file:///C:/Windows/win.ini", 1}, NewWindow{L"calc", 1}}) {
            SCOPED_TRACE(narrow(w.uri));
            EXPECT_EQ(fake_wv2_new_window(w.uri, w.user), 1) << "WebView2 would open its own window";
        }
        EXPECT_TRUE(g_opened.empty()) << "opened inside the handler";
        EXPECT_TRUE(pump_until([] { return g_opened.size() >= 4; }));
        EXPECT_EQ(fake_wv2_download(L"http://expenses.localhost/export.csv"), 3);
    }));
    std::vector<std::string> urls;
    for (const auto& o : g_opened) {
        urls.push_back(o.url);
        EXPECT_FALSE(o.inside_handler);
    }
    EXPECT_EQ(urls, (std::vector<std::string>{"https://parvella.example/help", "mailto:a@example.com", "tel:+15550100",
                                              "http://plain.example/"}));
}

// The window tells the web view where the focus, its position and its visibility went, and
// follows a change of DPI.
TEST_F(FakeWindow, PassesFocusMovesAndMinimisingToTheWebView) {
    MINMAXINFO limits{};
    RECT after_dpi{};
    ASSERT_TRUE(run([&] {
        ::SendMessageW(window(), WM_SETFOCUS, 0, 0);
        ::SetWindowPos(window(), nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ::ShowWindow(window(), SW_MINIMIZE);
        ::ShowWindow(window(), SW_RESTORE);
        ::SendMessageW(window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        RECT suggested{10, 20, 10 + 1200, 20 + 800};
        ::SendMessageW(window(), WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
        ::GetWindowRect(window(), &after_dpi);
    }));
    const auto lines = log_lines();
    const long focus = find_line(lines, "controller.MoveFocus 0");
    const long moved = find_line(lines, "controller.NotifyParentWindowPositionChanged");
    const long hidden = find_line(lines, "controller.put_IsVisible 0");
    EXPECT_GE(focus, 0) << "the focus never moved into the page";
    EXPECT_GE(moved, 0) << "the web view never heard of the move";
    ASSERT_GE(hidden, 0) << "minimised, the web view stayed visible";
    std::vector<std::string> rest(lines.begin() + hidden, lines.end());
    EXPECT_GE(find_line(rest, "controller.put_IsVisible 1"), 1) << "restored, the web view stayed hidden";
    RECT min{0, 0, 720, 480};
    ::AdjustWindowRectEx(&min, WS_OVERLAPPEDWINDOW, FALSE, 0);
    EXPECT_EQ(limits.ptMinTrackSize.x, min.right - min.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, min.bottom - min.top);
    EXPECT_EQ(after_dpi.right - after_dpi.left, 1200);
    EXPECT_EQ(after_dpi.bottom - after_dpi.top, 800);
}

// A renderer that went away gets the page again; without the browser process the program ends
// with its reason, once out of the handler.
TEST_F(FakeWindow, RecoversFromARendererAndEndsWithoutTheBrowser) {
    ASSERT_TRUE(run([] {
        fake_wv2_process_failed(kRendererExited);
        fake_wv2_process_failed(kRendererUnresponsive);
        fake_wv2_process_failed(kGpuExited);
    }));
    const auto lines = log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "webview.Reload"), 2);

    fake_wv2_reset();
    bool ended_inside = false;
    const auto ran = run([&] {
        fake_wv2_process_failed(kBrowserExited);
        ended_inside = !::IsWindow(window());
    });
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().kind, shell::RunError::Kind::Shell);
    EXPECT_EQ(ran.error().message, "the WebView2 browser process ended unexpectedly; start the program again");
    EXPECT_FALSE(ended_inside) << "the window went inside the handler";
}

// A second start on the same data folder brings the running window forward (out of its
// minimised state here) and ends at once, having opened nothing: no setup step, no window.
TEST_F(FakeWindow, ASecondStartBringsTheFirstWindowForward) {
    bool handed_over = false;
    bool restored = false;
    int prepared = 0;
    int windows = 0;
    ASSERT_TRUE(run([&] {
        ::ShowWindow(window(), SW_MINIMIZE);
        auto context = expenses::app::build_context();
        ASSERT_TRUE(context.has_value());
        shell::Builder second;
        second.prepare([&prepared](shell::AppHandle&) -> std::expected<void, std::string> {
            ++prepared;
            return {};
        });
        handed_over = second.run(std::move(*context)).has_value();
        restored = pump_until([&] { return !::IsIconic(window()); });
        ::EnumWindows(
            [](HWND hwnd, LPARAM count) noexcept -> BOOL {
                wchar_t name[64];
                if (::GetClassNameW(hwnd, name, 64) && std::wstring(name) == L"ParvellaExpensesWindow")
                    ++*reinterpret_cast<int*>(count);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&windows));
    }));
    EXPECT_TRUE(handed_over);
    EXPECT_EQ(prepared, 0) << "the second start opened the database";
    EXPECT_TRUE(restored) << "the first window stayed minimised";
    EXPECT_EQ(windows, 1);
}

// The page's window.close() ends the program as closing the window does.
TEST_F(FakeWindow, ThePageMayCloseTheWindow) {
    bool gone = false;
    ASSERT_TRUE(run([&] {
        fake_wv2_window_close_requested();
        gone = pump_until([&] { return !::IsWindow(window()); });
    }));
    EXPECT_TRUE(gone);
}

// Creating the web view fails, at once or in its completion: the reason, the window gone, no
// WM_QUIT left behind (TearDown) and nothing held.
TEST_F(FakeWindow, StartupFailuresEndWithTheirReason) {
    const HRESULT not_found = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const HRESULT denied = E_ACCESSDENIED;
    const HRESULT invalid_state = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    struct Case {
        const char* call;
        HRESULT hr;
        std::string message;
    };
    const Case cases[] = {
        {"GetAvailableCoreWebView2BrowserVersionString", not_found, kRuntimeMissing},
        {"GetAvailableCoreWebView2BrowserVersionString", denied, "cannot start WebView2: " + hresult_text(denied)},
        {"CreateCoreWebView2EnvironmentWithOptions", not_found, kRuntimeMissing},
        {"CreateCoreWebView2EnvironmentWithOptions", denied, "cannot start WebView2: " + hresult_text(denied)},
        {"environment_completed", not_found, kRuntimeMissing},
        {"environment_completed", E_FAIL, "cannot start WebView2: " + hresult_text(E_FAIL)},
        {"CreateCoreWebView2Controller", E_FAIL, "cannot create the web view: " + hresult_text(E_FAIL)},
        {"controller_completed", invalid_state, "cannot create the web view: " + hresult_text(invalid_state)},
        {"script_completed", E_FAIL, "cannot add the command bridge: " + hresult_text(E_FAIL)},
        {"Navigate", E_FAIL, "cannot load the page: " + hresult_text(E_FAIL)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + hresult_text(c.hr));
        fake_wv2_reset();
        fake_wv2_fail(c.call, c.hr);
        const auto ran = run([] {});
        ASSERT_FALSE(ran.has_value());
        EXPECT_EQ(ran.error().kind, shell::RunError::Kind::Window);
        EXPECT_EQ(ran.error().message, c.message);
        EXPECT_FALSE(scenario_ran);
        EXPECT_FALSE(::IsWindow(window()));
        EXPECT_EQ(fake_wv2_live(), 0);
        EXPECT_STREQ(fake_wv2_violations(), "");
    }
}

// Every call that sets the web view up is checked: a failure ends in the startup failure, and
// the page is never asked for.
TEST_F(FakeWindow, EverySetupCallIsChecked) {
    struct Case {
        const char* call;
        const char* what;
    };
    const Case cases[] = {
        {"put_IsScriptEnabled", "scripts"},
        {"put_IsWebMessageEnabled", "web messages"},
        {"put_AreDefaultScriptDialogsEnabled", "script dialogs"},
        {"put_AreDevToolsEnabled", "developer tools"},
        {"put_IsZoomControlEnabled", "zoom keys"},
        {"put_AreHostObjectsAllowed", "host objects"},
        {"put_IsGeneralAutofillEnabled", "autofill"},
        {"put_IsPasswordAutosaveEnabled", "password saving"},
        {"put_IsPinchZoomEnabled", "pinch zoom"},
        {"AddWebResourceRequestedFilterWithRequestSourceKinds", "the request filter"},
        {"add_WebResourceRequested", "the request handler"},
        {"add_NavigationStarting", "the navigation handler"},
        {"add_NewWindowRequested", "the new-window handler"},
        {"add_DownloadStarting", "the download handler"},
        {"add_WebMessageReceived", "the command bridge"},
        {"add_WindowCloseRequested", "the close handler"},
        {"add_ProcessFailed", "the process-failure handler"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        fake_wv2_reset();
        fake_wv2_fail(c.call, E_UNEXPECTED);
        const auto ran = run([] {});
        ASSERT_FALSE(ran.has_value());
        EXPECT_EQ(ran.error().message, "cannot set up the web view: "s + c.what + ": " + hresult_text(E_UNEXPECTED));
        EXPECT_EQ(find_line(log_lines(), "webview.Navigate"), -1);
        EXPECT_EQ(fake_wv2_live(), 0);
    }
}

}  // namespace
