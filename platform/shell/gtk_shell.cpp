#include "platform/shell/gtk_shell.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <thread>

#include "platform/display_session.h"
#include "platform/log.h"
#include "platform/main_loop_handoff.h"
#include "platform/screens.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/asset_protocol.h"
#include "platform/shell/deferred_pages.h"
#include "platform/shell/json_text.h"
#include "platform/shell/media_permission.h"
#include "platform/shell/web_acceleration.h"
#include "platform/start_times.h"
#include "platform/x11_connection.h"

namespace platform::shell {
namespace {

// The name of the script message channel the page module posts calls to.
constexpr const char* kBridgeChannel = "vantrel";

std::thread::id g_main_thread;

// Main thread only (deferred_pages.h).
std::vector<std::string>& pages_loaded_when_shown() {
  static std::vector<std::string> labels;
  return labels;
}

bool is_gtk_main_thread() { return std::this_thread::get_id() == g_main_thread; }

// The page calls' times, for the benchmarks: when VANTREL_BRIDGE_TIMES names
// a file, each call appends one line to it as its answer is handed to WebKit
// ("<command> <received> <answered> <handed> <bytes>", the times in
// microseconds of the system clock, which the page's
// performance.timeOrigin + performance.now() also counts), and each event
// handed to a page one line "event:<name> <handed> <handed> <handed> <bytes>".
// Main thread only.
std::FILE* bridge_times_file() {
  static std::FILE* file = [] {
    const char* path = std::getenv("VANTREL_BRIDGE_TIMES");
    return path && *path ? std::fopen(path, "a") : nullptr;
  }();
  return file;
}

std::int64_t system_clock_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void run_on_main(std::function<void()> task, int priority = G_PRIORITY_DEFAULT) {
  auto* boxed = new std::function<void()>(std::move(task));
  hand_to_main_loop(boxed);
  g_idle_add_full(
      priority,
      [](gpointer data) -> gboolean {
        take_from_sender(data);
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The path of a request address, without scheme, host, query or fragment.
std::string uri_path(const char* uri) {
  std::string_view text(uri ? uri : "");
  auto scheme_end = text.find("://");
  if (scheme_end != std::string_view::npos) text.remove_prefix(scheme_end + 3);
  auto slash = text.find('/');
  text = slash == std::string_view::npos ? std::string_view("/") : text.substr(slash);
  text = text.substr(0, text.find_first_of("?#"));
  return std::string(text);
}

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  auto size = static_cast<gint64>(body.size());
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The appearance GTK prefers: dark when the application-wide setting
// gtk-application-prefer-dark-theme is on.
Theme preferred_theme() {
  gboolean dark = FALSE;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  }
  return dark ? Theme::Dark : Theme::Light;
}

// The page's reply channel: one reference held from the message until the
// answer, released on the main thread whoever drops it last.
class PendingReply {
 public:
  explicit PendingReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    auto release = [reply = reply_] { webkit_script_message_reply_unref(reply); };
    if (is_gtk_main_thread()) {
      release();
    } else {
      run_on_main(release);
    }
  }
  WebKitScriptMessageReply* get() const { return reply_; }

 private:
  WebKitScriptMessageReply* reply_;
};

class GtkShell;

class NativeWindow : public Window {
 public:
  NativeWindow(GtkShell& shell, const WindowConfig& config);
  ~NativeWindow() override;

  void realize(WebKitWebContext* context, bool automation, bool hardware_acceleration);
  WebKitWebView* view() const { return view_; }
  // The view when it shows outside pages: loading and history calls never
  // reach a window showing the application's own pages.
  WebKitWebView* browsing_view() const { return config().serves_app_page() ? nullptr : view_; }
  GtkWidget* native_widget() const override { return window_; }
  bool handed_to_automation = false;
  void set_theme(Theme theme) {
    update_state([theme](WindowState& s) { s.theme = theme; });
  }

 protected:
  void apply(const WindowOp& op) override;

 private:
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_visibility(GtkWidget* widget, gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer self);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer self);

  bool report(const WindowEvent& event);
  // Loads the configured page (or address) into the view.
  void load_page();
  void move_to_center();
  // `at`: where the window was just moved (a mapped window reports its old
  // place until the move is done); none: where it is, or will be mapped.
  void keep_on_screen(std::optional<Position> at = std::nullopt);
  void set_size_limits(const std::optional<Size>& min_size);

  GtkShell& shell_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool page_pending_ = false;  // a page loaded when the window is first shown
};

class GtkShell : public AppHandle {
 public:
  GtkShell(AppBuilder builder, RunEventCallback on_run_event) : AppHandle(std::move(builder)) {
    set_run_event_callback(std::move(on_run_event));
  }

  sorvane::Result<int> run();

  void post_to_main(std::function<void()> task) override { run_on_main(std::move(task)); }
  bool on_main_thread() const override { return is_gtk_main_thread(); }

  void exit(int code) override {
    run_on_main([this, code] {
      auto requested = RunEvent::of(RunEvent::Kind::ExitRequested);
      requested.exit_code = code;
      dispatch_run_event(requested);
      exit_code_ = code;
      if (loop_) g_main_loop_quit(loop_);
    });
  }

  void restart() override {
    // The same program with the same arguments.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t start = 0; start < all.size();) {
      auto end = all.find('\0', start);
      if (end == std::string::npos) end = all.size();
      args.emplace_back(all.substr(start, end - start));
      start = end + 1;
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    ::_exit(1);
  }

  // Called by windows.
  bool report(const std::string& label, const WindowEvent& event) { return window_event(label, event); }
  void route(InvokeRequest request) { route_invoke(std::move(request)); }

 protected:
  std::shared_ptr<Window> make_window(const WindowConfig& config) override {
    return std::make_shared<NativeWindow>(*this, config);
  }

  void realize_window(const std::shared_ptr<Window>& window) override {
    static_cast<NativeWindow&>(*window).realize(context_, automation(), acceleration_.hardware);
  }

  void deliver_to_page(const std::string& label, const std::string& event, const std::string& payload_json) override {
    auto w = std::static_pointer_cast<NativeWindow>(window(label));
    if (!w || !w->view()) return;
    // Event names hold no quote or backslash (valid_event_name). The payload
    // travels as one string read by JSON.parse: the script engine compiles a
    // string literal in no time, while a payload written out as a script
    // expression (a large match list, say) is compiled into code that runs
    // once.
    std::string script = "window.__VANTREL_SHELL__&&window.__VANTREL_SHELL__.deliver(\"" + event + "\",JSON.parse(" +
                         write_json_text(nlohmann::json(payload_json)) + "))";
    webkit_web_view_evaluate_javascript(w->view(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    if (std::FILE* times = bridge_times_file()) {
      const long long now = system_clock_us();
      std::fprintf(times, "event:%s %lld %lld %lld %zu\n", event.c_str(), now, now, now, script.size());
      std::fflush(times);
    }
  }

 private:
  static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);
  static void on_dark_preference(GObject*, GParamSpec*, gpointer self);
  // Whether `view` is the web view of a window that shows the application's
  // own pages: only those may load from the page and asset schemes.
  bool serves_app_pages(WebKitWebView* view) const;

  WebKitWebContext* context_ = nullptr;
  WebAcceleration acceleration_;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  std::optional<std::string> start_error_;
};

// --- the shell

sorvane::Result<int> GtkShell::run() {
  // Every window of ours is an X window (the panel's focus handling and the
  // global keys are X11), also in a Wayland session, through XWayland.
  {
    StartStep step("gtk init");
    use_x11_display_backend();
    if (!gtk_init_check(nullptr, nullptr)) return sorvane::err("cannot open the display");
    install_x_error_handler();
  }
  g_main_thread = std::this_thread::get_id();

  std::optional<StartStep> web_context_step;
  web_context_step.emplace("web context");
  {
    // Decided once for every web view: the machine does not change under a
    // running program.
    acceleration_ = choose_web_acceleration(probe_graphics(gdk_display_get_default()));
    log_stream(LogLevel::Info, std::cerr)
        << "web views draw " << (acceleration_.hardware ? "with hardware acceleration" : "on the processor") << ": "
        << acceleration_.reason << std::endl;
  }
  context_ = webkit_web_context_new();
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::string page_scheme(kPageScheme), asset_scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(context_, page_scheme.c_str(), on_page_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, asset_scheme.c_str(), on_asset_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  for (const auto& scheme : {page_scheme, asset_scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  if (automation()) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_dark_preference), this);
  }

  web_context_step.reset();
  loop_ = g_main_loop_new(nullptr, FALSE);
  // Ready: once the loop runs, the configured windows, then the setup, then
  // the run-event callback. It goes before every other source of the first
  // loop turn, so a driver that connects at once finds the windows.
  auto ready = [this] {
    auto started = start_application();
    if (!started) {
      start_error_ = started.error();
      g_main_loop_quit(loop_);
      return;
    }
    dispatch_run_event(RunEvent::of(RunEvent::Kind::Ready));
  };
  run_on_main(ready, G_PRIORITY_HIGH);
  g_main_loop_run(loop_);
  g_main_loop_unref(loop_);
  loop_ = nullptr;

  if (!start_error_) dispatch_run_event(RunEvent::of(RunEvent::Kind::Exit));
  if (start_error_) return sorvane::err(*start_error_);
  return exit_code_;
}

bool GtkShell::serves_app_pages(WebKitWebView* view) const {
  for (const auto& w : windows()) {
    auto& native = static_cast<NativeWindow&>(*w);
    if (native.view() == view) return w->config().serves_app_page();
  }
  return false;
}

void GtkShell::on_page_request(WebKitURISchemeRequest* request, gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  auto path = uri_path(webkit_uri_scheme_request_get_uri(request));
  std::optional<PageReply> reply;
  if (shell.pages() && shell.serves_app_pages(webkit_uri_scheme_request_get_web_view(request))) {
    reply = shell.pages()(path);
  }
  if (!reply) {
    finish(request, 404, "text/plain", "not found", {});
    return;
  }
  std::vector<std::pair<std::string, std::string>> headers;
  if (!reply->content_security_policy.empty()) {
    headers.emplace_back("Content-Security-Policy", reply->content_security_policy);
  }
  finish(request, 200, reply->content_type, std::move(reply->body), headers);
}

void GtkShell::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  if (!shell.serves_app_pages(webkit_uri_scheme_request_get_web_view(request))) {
    finish(request, 404, "text/plain", "not found", {});
    return;
  }
  auto path = uri_path(webkit_uri_scheme_request_get_uri(request));
  const char* range = nullptr;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    range = soup_message_headers_get_one(headers, "Range");
  }
  auto reply = serve_asset(shell.asset_scope(), path, range ? range : "");
  finish(request, reply.status, reply.content_type, std::move(reply.body), reply.headers);
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell.identity().name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(shell.identity().version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

// The driver's browsing context is the first window, in creation order, not
// yet handed to it.
WebKitWebView* GtkShell::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  for (const auto& config_window : shell.windows()) {
    auto& w = static_cast<NativeWindow&>(*config_window);
    if (w.view() && !w.handed_to_automation) {
      w.handed_to_automation = true;
      return w.view();
    }
  }
  return nullptr;
}

// --- windows

NativeWindow::NativeWindow(GtkShell& shell, const WindowConfig& config)
    : Window(
          config, [](std::function<void()> task) { run_on_main(std::move(task)); }, is_gtk_main_thread),
      shell_(shell) {}

NativeWindow::~NativeWindow() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) {
      g_signal_handlers_disconnect_by_data(view_, this);
      g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
    }
  }
}

// The web view answers a key press in two passes: it hands the press to the
// page and returns; when the page leaves it unhandled, the view marks the
// next press for its parent widget and delivers the same event again. A
// window hidden in between (the global shortcut that hides the launcher,
// whose modifier press reaches the page first) drops that second delivery,
// so the mark stays and takes the next press, the first one typed after the
// window shows again: the page never sees it. The view's press handlers
// below notice a first delivery that went to the parent and deliver it once
// more, now to the page.
//
// The page answers late: by the time an unhandled press comes back, later
// presses may have gone to the page already. So the handlers keep the last
// presses the view was handed, not the last one only; a press that comes
// back after those is still known as the view's own second delivery and
// goes on to the parent, never to the page a second time.
struct HandedPress {
  guint32 time = 0;
  guint16 code = 0;
  int deliveries = 0;
};

class KeyPressesSeen {
 public:
  // Counts a delivery of `event` to the view; how many it has had now.
  int delivered(const GdkEventKey& event) {
    if (HandedPress* known = find(event)) return ++known->deliveries;
    if (presses_.size() == kKept) presses_.pop_front();
    presses_.push_back({event.time, event.hardware_keycode, 1});
    return 1;
  }

  int deliveries(const GdkEventKey& event) {
    const HandedPress* known = find(event);
    return known ? known->deliveries : 0;
  }

 private:
  // More presses than the page ever has unanswered.
  static constexpr std::size_t kKept = 64;

  HandedPress* find(const GdkEventKey& event) {
    for (auto it = presses_.rbegin(); it != presses_.rend(); ++it) {
      if (it->time == event.time && it->code == event.hardware_keycode) return &*it;
    }
    return nullptr;
  }

  std::deque<HandedPress> presses_;
};

KeyPressesSeen& presses_seen(GtkWidget* view) {
  return *static_cast<KeyPressesSeen*>(g_object_get_data(G_OBJECT(view), "vantrel-key-presses"));
}

gboolean on_view_key_press(GtkWidget* view, GdkEventKey* event, gpointer) {
  presses_seen(view).delivered(*event);
  return FALSE;
}

gboolean on_view_key_press_passed_on(GtkWidget* view, GdkEventKey* event, gpointer) {
  if (presses_seen(view).deliveries(*event) != 1) return FALSE;
  // A stale mark took a press the page has not seen: the mark is spent now.
  return gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
}

void NativeWindow::realize(WebKitWebContext* context, bool automation, bool hardware_acceleration) {
  const auto& c = config();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), c.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(c.size.width), static_cast<int>(c.size.height));
  set_size_limits(c.min_size);
  gtk_window_set_resizable(GTK_WINDOW(window_), c.resizable);
  // A window the user may not resize is sized by its request, not by the
  // default size (GTK would give an empty web view 200 pixels of height).
  if (!c.resizable) {
    gtk_widget_set_size_request(window_, static_cast<int>(c.size.width), static_cast<int>(c.size.height));
  }
  gtk_window_set_decorated(GTK_WINDOW(window_), c.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window_), c.closable);
  gtk_window_set_keep_above(GTK_WINDOW(window_), c.always_on_top);
  gtk_window_set_keep_below(GTK_WINDOW(window_), c.always_on_bottom);
  if (c.visible_on_all_workspaces) gtk_window_stick(GTK_WINDOW(window_));
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), c.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), c.skip_taskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), c.focusable);
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), c.focus && c.focusable);
  if (!c.parent.empty()) {
    // A child stays above the window it belongs to.
    if (auto parent = shell_.window(c.parent)) {
      if (GtkWidget* parent_widget = parent->native_widget()) {
        gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(parent_widget));
      }
    }
  }
  if (c.center) {
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  } else if (c.position) {
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(c.position->x), static_cast<int>(c.position->y));
  }
  if (c.transparent) {
    // An RGBA visual lets the page's transparent areas show what is behind.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
      gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const bool bridged = c.serves_app_page();
  if (bridged) {
    // The page learns its window label before any of its scripts run; the
    // shell module finds the bridge here.
    std::string script =
        "(()=>{const handlers=new Set();const channel=window.webkit.messageHandlers." + std::string(kBridgeChannel) +
        ";Object.defineProperty(window,'__VANTREL_SHELL__',{value:Object.freeze({label:" + write_json_text(c.label) +
        ",post:(m)=>channel.postMessage(m).catch((e)=>{const t=typeof e==='string'?e:e&&e.message;"
        "if(typeof t==='string'&&(t[0]==='1'||t[0]==='0'))return t;throw e}),deliver:(e,p)=>{for(const h of "
        "handlers)h(e,p)},"
        "subscribe:(h)=>{handlers.add(h);return()=>handlers.delete(h)}})})})()";
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeChannel, nullptr);
    std::string signal = std::string("script-message-with-reply-received::") + kBridgeChannel;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), this);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, c.javascript);
  // Without a graphics card WebKit's compositing runs on a software OpenGL,
  // slower than drawing the page on the processor (web_acceleration.h).
  if (!hardware_acceleration) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (!c.user_agent.empty()) webkit_settings_set_user_agent(settings, c.user_agent.c_str());
  // The launcher's camera view is the one user of the media stream.
  webkit_settings_set_enable_media_stream(settings, c.label == kLauncherWindow);
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, c.devtools);
#endif
  if (c.transparent || c.background_color) {
    GdkRGBA background{0, 0, 0, 0};
    if (c.background_color) {
      background = {c.background_color->r / 255.0, c.background_color->g / 255.0, c.background_color->b / 255.0,
                    c.background_color->a / 255.0};
    }
    webkit_web_view_set_background_color(view_, &background);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  // The page or a driver closes the web view: the window goes with it.
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(window_, "show", G_CALLBACK(on_visibility), this);
  g_signal_connect(window_, "hide", G_CALLBACK(on_visibility), this);
  if (c.drag_drop_enabled) g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_object_set_data_full(G_OBJECT(view_), "vantrel-key-presses", new KeyPressesSeen(),
                         [](gpointer seen) { delete static_cast<KeyPressesSeen*>(seen); });
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_view_key_press), nullptr);
  g_signal_connect_after(view_, "key-press-event", G_CALLBACK(on_view_key_press_passed_on), nullptr);
  if (!bridged) g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);

  if (c.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
  if (c.maximized) gtk_window_maximize(GTK_WINDOW(window_));

  const auto& deferred = pages_loaded_when_shown();
  if (!c.visible && std::find(deferred.begin(), deferred.end(), c.label) != deferred.end()) {
    page_pending_ = true;
  } else {
    load_page();
  }
  const Theme theme = c.theme == Theme::System ? preferred_theme() : c.theme;
  update_state([theme](WindowState& s) { s.theme = theme; });
  if (c.visible) {
    keep_on_screen();
    gtk_widget_show(window_);
  }
}

// Windows that follow the system take the new preference and tell their pages.
void GtkShell::on_dark_preference(GObject*, GParamSpec*, gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  const Theme theme = preferred_theme();
  for (const auto& w : shell.windows()) {
    if (w->config().theme != Theme::System || w->state().theme == theme) continue;
    static_cast<NativeWindow&>(*w).set_theme(theme);
    auto changed = WindowEvent::of(WindowEvent::Kind::ThemeChanged);
    changed.theme = theme;
    shell.report(w->label(), changed);
  }
}

bool NativeWindow::report(const WindowEvent& event) { return shell_.report(label(), event); }

gboolean NativeWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                         gpointer self) {
  auto& w = *static_cast<NativeWindow*>(self);
  char* raw = jsc_value_to_string(value);
  auto call = decode_call(raw ? raw : "");
  g_free(raw);
  if (!call) {
    webkit_script_message_reply_return_error_message(reply, "malformed call");
    return TRUE;
  }
  InvokeRequest request;
  request.command = std::move(call->command);
  request.payload = std::move(call->payload);
  const char* uri = w.view_ ? webkit_web_view_get_uri(w.view_) : nullptr;
  request.caller.window = w.label();
  request.caller.origin = origin_of(uri ? uri : "");
  request.caller.local = request.caller.origin == kPageOrigin;

  auto pending = std::make_shared<PendingReply>(reply);
  // The answer is "1" or "0" followed by the JSON text of the value; the
  // page's shell module turns "0" into a rejection. It travels as the text of
  // the reply's error, which the bridge script turns back into the promise's
  // value: a reply value would be a script value made in this process, and
  // WebKit damages its memory when that value's script context is not the
  // one it is using at the time of the answer (it changes them as it likes),
  // while the text of an error is plain text.
  std::FILE* times = bridge_times_file();
  const std::int64_t received = times ? system_clock_us() : 0;
  request.reply = std::make_shared<Responder>(
      [pending, times, received, command = times ? request.command : ""](bool ok, std::string text) {
        text.insert(text.begin(), ok ? '1' : '0');
        const std::int64_t answered = times ? system_clock_us() : 0;
        auto send = [pending, text = std::move(text), times, received, answered, command] {
          webkit_script_message_reply_return_error_message(pending->get(), text.c_str());
          if (times) {
            std::fprintf(times, "%s %lld %lld %lld %zu\n", command.c_str(), static_cast<long long>(received),
                         static_cast<long long>(answered), static_cast<long long>(system_clock_us()), text.size());
            std::fflush(times);
          }
        };
        if (is_gtk_main_thread()) {
          send();
        } else {
          run_on_main(std::move(send));
        }
      });
  w.shell_.route(std::move(request));
  return TRUE;
}

gboolean NativeWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto& w = *static_cast<NativeWindow*>(self);
  w.update_state([](WindowState& s) { s.focused = true; });
  w.report(WindowEvent::of(WindowEvent::Kind::Focused));
  return FALSE;
}

gboolean NativeWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto& w = *static_cast<NativeWindow*>(self);
  w.update_state([](WindowState& s) { s.focused = false; });
  w.report(WindowEvent::of(WindowEvent::Kind::Unfocused));
  return FALSE;
}

gboolean NativeWindow::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
  auto& w = *static_cast<NativeWindow*>(self);
  auto before = w.state();
  Position position{static_cast<double>(event->x), static_cast<double>(event->y)};
  Size size{static_cast<double>(event->width), static_cast<double>(event->height)};
  const double scale = gtk_widget_get_scale_factor(widget);
  w.update_state([&](WindowState& s) {
    s.outer_position = position;
    s.inner_size = size;
    s.scale_factor = scale;
  });
  if (position.x != before.outer_position.x || position.y != before.outer_position.y) {
    auto moved = WindowEvent::of(WindowEvent::Kind::Moved);
    moved.position = position;
    w.report(moved);
  }
  if (size.width != before.inner_size.width || size.height != before.inner_size.height) {
    auto resized = WindowEvent::of(WindowEvent::Kind::Resized);
    resized.size = size;
    w.report(resized);
  }
  return FALSE;
}

gboolean NativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  // TRUE keeps the window: its handler refused the close.
  return static_cast<NativeWindow*>(self)->report(WindowEvent::of(WindowEvent::Kind::CloseRequested)) ? FALSE : TRUE;
}

void NativeWindow::on_destroy(GtkWidget*, gpointer self) {
  auto& w = *static_cast<NativeWindow*>(self);
  w.update_state([](WindowState& s) {
    s.destroyed = true;
    s.visible = false;
  });
  w.window_ = nullptr;
  w.view_ = nullptr;
  // Keep the object alive through the report, which drops the registry's hold.
  auto keep = w.shared_from_this();
  w.report(WindowEvent::of(WindowEvent::Kind::Destroyed));
}

void NativeWindow::on_view_close(WebKitWebView*, gpointer self) {
  auto& w = *static_cast<NativeWindow*>(self);
  if (w.window_) gtk_window_close(GTK_WINDOW(w.window_));
}

void NativeWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer self) {
  if (load != WEBKIT_LOAD_STARTED && load != WEBKIT_LOAD_FINISHED) return;
  auto event = WindowEvent::of(load == WEBKIT_LOAD_STARTED ? WindowEvent::Kind::PageLoadStarted
                                                           : WindowEvent::Kind::PageLoadFinished);
  const char* uri = webkit_web_view_get_uri(view);
  event.url = uri ? uri : "";
  static_cast<NativeWindow*>(self)->report(event);
}

void NativeWindow::load_page() {
  page_pending_ = false;
  const auto& c = config();
  webkit_web_view_load_uri(view_, c.serves_app_page() ? page_url(c.page).c_str() : c.url.c_str());
}

void NativeWindow::on_visibility(GtkWidget* widget, gpointer self) {
  auto& w = *static_cast<NativeWindow*>(self);
  bool visible = gtk_widget_get_visible(widget);
  if (visible && w.page_pending_) w.load_page();
  w.update_state([visible](WindowState& s) { s.visible = visible; });
}

void NativeWindow::on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                gpointer self) {
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  auto dropped = WindowEvent::of(WindowEvent::Kind::FilesDropped);
  for (gchar** uri = uris; *uri; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      dropped.paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  if (!dropped.paths.empty()) static_cast<NativeWindow*>(self)->report(dropped);
}

// Every permission request is answered here, none is left to WebKit's
// default: the launcher page may have the camera, nothing else is granted.
gboolean NativeWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
  PermissionAsk ask{.window = static_cast<NativeWindow*>(self)->label()};
  const char* uri = webkit_web_view_get_uri(view);
  ask.page_uri = uri ? uri : "";
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    ask.user_media = true;
    ask.video = webkit_user_media_permission_is_for_video_device(media);
    ask.audio = webkit_user_media_permission_is_for_audio_device(media);
  }
  if (grants_permission(ask)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// GTK replaces every limit at once: the configured maximum goes along.
void NativeWindow::set_size_limits(const std::optional<Size>& min_size) {
  const auto& max_size = config().max_size;
  GdkGeometry geometry{};
  int hints = 0;
  if (min_size) {
    geometry.min_width = static_cast<int>(min_size->width);
    geometry.min_height = static_cast<int>(min_size->height);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (max_size) {
    geometry.max_width = static_cast<int>(max_size->width);
    geometry.max_height = static_cast<int>(max_size->height);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

void NativeWindow::move_to_center() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  GdkMonitor* monitor =
      gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  // A window larger than the work area keeps its top left corner in it.
  gtk_window_move(GTK_WINDOW(window_), std::max(area.x, area.x + (area.width - width) / 2),
                  std::max(area.y, area.y + (area.height - height) / 2));
}

// A window shown or moved where no monitor shows it whole (a remembered
// place on a monitor since unplugged, a centre worked out for a larger
// screen) goes into a monitor's work area (platform::visible_position).
void NativeWindow::keep_on_screen(std::optional<Position> at) {
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  if (at) {
    x = static_cast<int>(at->x);
    y = static_cast<int>(at->y);
  }
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  auto& screens = platform::desktop_screens();
  const platform::Rect frame{static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                             static_cast<double>(height)};
  const auto to = platform::visible_position(screens.monitors(), frame, screens.pointer());
  const int to_x = static_cast<int>(to.x), to_y = static_cast<int>(to.y);
  if (to_x == x && to_y == y) return;
  gtk_window_move(GTK_WINDOW(window_), to_x, to_y);
  update_state([&](WindowState& s) { s.outer_position = Position{to.x, to.y}; });
}

void NativeWindow::apply(const WindowOp& op) {
  if (!window_) return;  // destroyed meanwhile
  auto* gtk_window = GTK_WINDOW(window_);
  switch (op.kind) {
    case WindowOp::Kind::Show:
      keep_on_screen();
      gtk_widget_show(window_);
      break;
    case WindowOp::Kind::Hide: gtk_widget_hide(window_); break;
    case WindowOp::Kind::SetSize: {
      int width = static_cast<int>(op.size.width), height = static_cast<int>(op.size.height);
      // A window the user may not resize keeps its size request; move that too.
      if (!gtk_window_get_resizable(gtk_window)) gtk_widget_set_size_request(window_, width, height);
      gtk_window_resize(gtk_window, width, height);
      update_state([&](WindowState& s) { s.inner_size = op.size; });
      break;
    }
    case WindowOp::Kind::SetPosition:
      gtk_window_move(gtk_window, static_cast<int>(op.position.x), static_cast<int>(op.position.y));
      update_state([&](WindowState& s) { s.outer_position = op.position; });
      keep_on_screen(Position{op.position.x, op.position.y});
      break;
    case WindowOp::Kind::Focus: gtk_window_present(gtk_window); break;
    case WindowOp::Kind::Close: gtk_window_close(gtk_window); break;
    case WindowOp::Kind::Destroy:
      gtk_widget_destroy(window_);  // on_destroy reports it
      break;
    case WindowOp::Kind::SetTitle:
      gtk_window_set_title(gtk_window, op.text.c_str());
      update_state([&](WindowState& s) { s.title = op.text; });
      break;
    case WindowOp::Kind::SetAlwaysOnTop:
      gtk_window_set_keep_above(gtk_window, op.flag);
      update_state([&](WindowState& s) { s.always_on_top = op.flag; });
      break;
    case WindowOp::Kind::SetResizable:
      gtk_window_set_resizable(gtk_window, op.flag);
      update_state([&](WindowState& s) { s.resizable = op.flag; });
      break;
    case WindowOp::Kind::SetMinSize:
      set_size_limits(op.size);
      update_state([&](WindowState& s) { s.min_size = op.size; });
      break;
    case WindowOp::Kind::Center: move_to_center(); break;
    case WindowOp::Kind::StartDragging: {
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) break;
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(gtk_window, 1, x, y, GDK_CURRENT_TIME);
      break;
    }
    case WindowOp::Kind::LoadUrl:
      if (auto* view = browsing_view()) {
        page_pending_ = false;
        webkit_web_view_load_uri(view, op.text.c_str());
      }
      break;
    case WindowOp::Kind::GoBack:
      if (auto* view = browsing_view()) webkit_web_view_go_back(view);
      break;
    case WindowOp::Kind::GoForward:
      if (auto* view = browsing_view()) webkit_web_view_go_forward(view);
      break;
    case WindowOp::Kind::Reload:
      if (auto* view = browsing_view()) webkit_web_view_reload(view);
      break;
    case WindowOp::Kind::StopLoading:
      if (auto* view = browsing_view()) webkit_web_view_stop_loading(view);
      break;
    case WindowOp::Kind::ClearPageBackground:
      if (view_) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
      }
      break;
    case WindowOp::Kind::EvalScript:
      if (view_) {
        webkit_web_view_evaluate_javascript(view_, op.text.c_str(), static_cast<gssize>(op.text.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
      }
      break;
  }
}

}  // namespace

void load_pages_when_first_shown(std::vector<std::string> labels) { pages_loaded_when_shown() = std::move(labels); }

WebKitWebView* native_web_view(const Window& window) {
  auto* native = dynamic_cast<const NativeWindow*>(&window);
  return native ? native->view() : nullptr;
}

sorvane::Result<int> run_gtk_application(AppBuilder builder, RunEventCallback on_run_event) {
  GtkShell shell(std::move(builder), std::move(on_run_event));
  return shell.run();
}

}  // namespace platform::shell
